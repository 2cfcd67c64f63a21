// Runs the whole-file check of the due images (image::CheckImageFile) for the upgrade
// engine. Reading a large image takes seconds, and the thread that runs the engine must
// stay free meanwhile to repaint and to act on Cancel: the window's and the headless front
// end's runner reads on a thread of its own; tests and the fuzzer check at once.
//
// Called on the engine's thread only, and the handlers are called on it. The front end
// wires the handlers to UpgradeEngine::ImageCheckDone and ImageCheckProgress inside its
// handler boundary, as it does the serial port's data event.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "image/ImageTransfer.h"

namespace qv {

// The outcome of ImageTransfer::FinishPadding as the done handler reports it.
inline image::ImageCheckResult PaddingOutcome(const image::ImageTransfer& transfer,
                                              image::ImageTransfer::StepKind step) {
  image::ImageCheckResult result;
  result.ok = step == image::ImageTransfer::StepKind::EndOfImage;
  if (!result.ok) result.message = transfer.Message();
  result.stopped = transfer.Reader().Stopped();
  return result;
}

class ImageCheckRunner {
 public:
  struct Checked {
    image::ImageKind kind;
    image::ImageCheckResult result;
  };
  // The images checked, in the order asked, up to and including the first that failed.
  using DoneHandler = std::function<void(std::vector<Checked> checked)>;
  // How much of the due images has been read, 0..100; only for a check that takes long.
  using ProgressHandler = std::function<void(int percent)>;

  virtual ~ImageCheckRunner() = default;

  virtual void SetHandlers(DoneHandler done, ProgressHandler progress) = 0;
  // Checks the images of kinds in folder, in this order, until one fails. Ends in exactly
  // one call of the done handler unless Cancel comes first; that call may come before Start
  // returns. One check at a time: a check in progress is cancelled first.
  virtual void Start(const std::string& folder, std::vector<image::ImageKind> kinds) = 0;
  // Reads the padding of the data image that transfer is sending, which has just said
  // StepKind::PaddingFollows, to the end of the file (ImageTransfer::FinishPadding), as a
  // check: one call of the done handler with one Data entry, ok when the image ended well,
  // else with the transfer's message. The caller leaves transfer alone until then, or until
  // Cancel has returned. One check at a time, as Start.
  virtual void FinishTransfer(image::ImageTransfer& transfer) = 0;
  // Stops a check in progress: no handler is called for it any more, and by the time
  // Cancel returns it reads nothing more and its files are closed (the files of a check;
  // the transfer of FinishTransfer keeps its file, the caller's to close). Does nothing
  // when no check is in progress.
  virtual void Cancel() = 0;
};

}  // namespace qv
