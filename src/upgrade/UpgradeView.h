// What the upgrade engine tells a front end: whether a run is going on, the status of its
// step, its progress, its messages, the success sound, and how it ended. How that is shown
// (captions, enabled controls, pages, lines on a console) is the front end's to decide: the
// window maps it to widgets, the headless front end to stdout and stderr, tests and the
// fuzzer to a recording fake. Called on the UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/ImageKind.h"
#include "upgrade/RunOutcome.h"
#include "upgrade/UpgradeTexts.h"

namespace qv {

struct RunReport;

// What identification found, and what the run does about it.
struct InstrumentIdentity {
  // The instrument's loader answered the first question: an earlier upgrade did not finish;
  // nothing else is known, and both areas are due.
  bool inLoader = false;
  std::string reply;               // the identification reply, without its line end
  std::int32_t version = 0;        // major * 100 + minor
  std::int32_t chemistrySet = 0;
  bool factoryUpgradeRequired = false;
  bool applicationDue = false;
  bool dataDue = false;
};

// The two areas of the instrument's memory that a run programs.
using Area = image::ImageKind;

class UpgradeView {
 public:
  virtual ~UpgradeView() = default;

  // A run has started: the port may not be changed, and the next click cancels. The
  // step's status and progress follow.
  virtual void ShowRunning() = 0;
  // The idle form: no run, the port may be changed, the next click starts one; the status
  // line reads IdleStatus() unless a status follows. Also shown when the engine is reset
  // while idle.
  virtual void ShowIdle() = 0;
  // The step the run is in; its status line is StatusText(step).
  virtual void SetStatus(Step step) = 0;
  // Position is always within 0..maximum; maximum is 0..127 while erasing, 100 otherwise.
  virtual void SetProgress(int position, int maximum) = 0;
  // A modal warning box (OK button, exclamation icon, the window caption as title). The
  // caller goes on when it is dismissed; data events and timer ticks may be handled
  // meanwhile, nested.
  virtual void ShowWarning(const std::string& text) = 0;
  // The sound of a successful upgrade.
  virtual void Beep() = 0;
  // Once for each run, after everything it showed: its report (how it ended, what was found,
  // sent and done). The engine keeps it (LastReport).
  virtual void RunEnded(const RunReport& report) = 0;

  // For front ends that report more than the window shows; the window ignores them.
  // Once identification has decided what the run does, before anything is erased.
  virtual void Identified(const InstrumentIdentity&) {}
  // A record frame (record true) or an end byte of area's image went out: bytes on the line.
  virtual void Sent(Area, std::size_t /*bytes*/, bool /*record*/) {}
  // area's image has been sent whole and accepted: the application's "Checksum OK", the
  // acknowledgement of the data image's last record.
  virtual void AreaProgrammed(Area) {}
  // The check found area's image at path well formed but without a single data record:
  // the run erases the area and writes nothing into it.
  virtual void ImageWithoutData(Area, const std::string& /*path*/) {}
};

}  // namespace qv
