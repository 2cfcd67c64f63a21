// The step of an upgrade run.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

enum class UpgradeState : std::int32_t {
  Idle = 0,
  CheckingForInstrument = 1,
  CheckingModel = 2,
  CheckingChemistrySet = 3,
  SwitchingToProgramMode = 4,
  AwaitingLoader = 5,
  ErasingApplication = 6,
  ProgrammingApplication = 7,
  ErasingData = 8,
  ProgrammingData = 9,
  Resetting = 10,
};

// The state's name as written in this code ("CheckingModel"), for traces and test output.
std::string_view StateName(UpgradeState state);

}  // namespace qv
