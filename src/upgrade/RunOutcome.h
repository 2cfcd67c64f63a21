// How an upgrade run ended, as a value: the front ends take their decisions (an exit code,
// a result line) from it rather than from the texts the run showed.
#pragma once

#include <string_view>

namespace qv {

enum class RunOutcome {
  Succeeded,               // the instrument answered the reset: "Programming successful!"
  NothingToUpgrade,        // the instrument carries the current software already
  WrongModel,              // the instrument is not a QV/5713
  FactoryUpgradeRequired,  // its software is too old to be upgraded here
  ImageError,              // an image file is missing, damaged or changed under the run
  NoConnection,            // a reply window ran out, or a reply never ended
  InstrumentFailed,        // the instrument reported a failure or refused a reply's step
  Cancelled,               // the user (or the shell) stopped the run
  SerialError,             // the serial port failed under the run and the front end gave it up
  Identified,              // an identification-only run found its instrument (nothing sent after)
};

// The enumerator's name ("NothingToUpgrade"), for traces and test output.
constexpr std::string_view RunOutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Succeeded: return "Succeeded";
    case RunOutcome::NothingToUpgrade: return "NothingToUpgrade";
    case RunOutcome::WrongModel: return "WrongModel";
    case RunOutcome::FactoryUpgradeRequired: return "FactoryUpgradeRequired";
    case RunOutcome::ImageError: return "ImageError";
    case RunOutcome::NoConnection: return "NoConnection";
    case RunOutcome::InstrumentFailed: return "InstrumentFailed";
    case RunOutcome::Cancelled: return "Cancelled";
    case RunOutcome::SerialError: return "SerialError";
    case RunOutcome::Identified: return "Identified";
  }
  return "?";
}

}  // namespace qv
