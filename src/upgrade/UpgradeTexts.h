// Every text the upgrade engine shows, named once: the status of each step, the messages
// that end a run, the idle line and the window's caption. Beside Protocol.h, whose
// constants the idle line and the caption are built from. The texts are the instrument
// utility's own, byte for byte, spelling included ("Reseting").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "upgrade/Protocol.h"

namespace qv {

// The step a run is in, as the view is told it. Each has one status line (StatusText).
enum class Step {
  CheckingForInstrument,
  CheckingModel,
  CheckingChemistrySet,
  SwitchingToProgramMode,
  ErasingApplication,
  ProgrammingApplication,
  // The application's end byte has gone out; the instrument checks the whole image.
  VerifyingApplication,
  ErasingData,
  ProgrammingData,
  Resetting,
  // The run has ended well; shown in place of the idle line.
  Succeeded,
};

constexpr std::string_view StatusText(Step step) {
  switch (step) {
    case Step::CheckingForInstrument: return "Checking for instrument...";
    case Step::CheckingModel: return "Checking instrument model...";
    case Step::CheckingChemistrySet: return "Checking chemistry set...";
    case Step::SwitchingToProgramMode: return "Switching to program mode...";
    case Step::ErasingApplication: return "Erasing instrument software...";
    case Step::ProgrammingApplication: return "Upgrading instrument software...";
    case Step::VerifyingApplication: return "Verifying checksum...";
    case Step::ErasingData: return "Erasing old chemistries...";
    case Step::ProgrammingData: return "Upgrading chemistries...";
    case Step::Resetting: return "Reseting the instrument...";
    case Step::Succeeded: return "Programming successful!";
  }
  return {};
}

// ---- Messages that end a run -------------------------------------------------------------
inline constexpr const char* kWrongModel = "The instrument is not a QV/5713.";
inline constexpr const char* kFactoryUpgradeRequired = "This instrument requires a factory upgrade.";
inline constexpr const char* kNothingToUpgrade = "This instrument does not require an upgrade.";
inline constexpr const char* kEraseApplicationFailed = "Failed to erase application.";
inline constexpr const char* kEraseDataFailed = "Failed to erase data.";
inline constexpr const char* kProgramApplicationFailed = "Failed to program application.";
inline constexpr const char* kProgramDataFailed = "Failed to program data.";

// A reply window ran out or the line carried noise: what the technician can check.
inline std::string NoConnectionMessage() {
  return "No connection to instrument.\r\n\r\n"
         "1. Check instrument power.\r\n"
         "2. Check cable and port connections.\r\n"
         "3. Check instrument serial port settings.\r\n"
         "4. Try again.";
}

// A version as the instrument's reply and the caption write it: 224 is "2.24".
inline std::string VersionText(std::int32_t version) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", version / 100, version % 100);
  return text;
}

// The status line of the idle form: the line settings the instrument must be set to.
inline std::string IdleStatus() {
  return "Instrument Serial Port Settings: " + std::to_string(protocol::kBaudRate) + " baud, " +
         std::to_string(protocol::kDataBits) + " bits, no parity.";
}

// The window's title: the utility and the application version it brings.
inline std::string Caption() {
  return "QV/5713 Software Upgrade " + VersionText(protocol::kCurrentApplicationVersion);
}

}  // namespace qv
