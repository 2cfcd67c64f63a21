/*
 * Turns an UpgradeState into its enumerator's spelling through one switch; each returned view
 * points at a string literal, so it stays valid for the program's whole run.
 */
#include "upgrade/UpgradeState.h"

namespace qv {

std::string_view StateName(UpgradeState state) {
  switch (state) {
    case UpgradeState::Idle: return "Idle";
    case UpgradeState::CheckingForInstrument: return "CheckingForInstrument";
    case UpgradeState::CheckingModel: return "CheckingModel";
    case UpgradeState::CheckingChemistrySet: return "CheckingChemistrySet";
    case UpgradeState::SwitchingToProgramMode: return "SwitchingToProgramMode";
    case UpgradeState::AwaitingLoader: return "AwaitingLoader";
    case UpgradeState::ErasingApplication: return "ErasingApplication";
    case UpgradeState::ProgrammingApplication: return "ProgrammingApplication";
    case UpgradeState::ErasingData: return "ErasingData";
    case UpgradeState::ProgrammingData: return "ProgrammingData";
    case UpgradeState::Resetting: return "Resetting";
  }
  // Reached only by a value cast from an integer outside 0..10, such as
  // static_cast<UpgradeState>(11).
  return "?";
}

}  // namespace qv
