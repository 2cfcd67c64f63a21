// The image check of one run among several, over the checks they share
// (console/SharedImageChecks.h): the run's due images in order, until one fails, each
// checked once for all the runs due it. The padding of a data image being sent is read by
// the run's own runner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/SharedImageChecks.h"
#include "serial/QtImageCheckRunner.h"
#include "upgrade/ImageCheckRunner.h"

namespace qv::console {

class SharedCheckRunner final : public qv::ImageCheckRunner {
 public:
  // checks must outlive the runner.
  explicit SharedCheckRunner(SharedImageChecks& checks);
  ~SharedCheckRunner() override;

  void SetHandlers(DoneHandler done, ProgressHandler progress) override;
  void Start(const std::string& folder, std::vector<image::ImageKind> kinds) override;
  void FinishTransfer(image::ImageTransfer& transfer) override;
  void Cancel() override;

 private:
  // Asks for the next image of the run's list, or hands over what was checked.
  void Next(std::uint64_t run);

  SharedImageChecks& checks_;
  serial::QtImageCheckRunner own_;
  DoneHandler done_;
  ProgressHandler progress_;
  std::uint64_t id_;
  // Counts the checks started: a ready of an earlier one finds a different number.
  std::uint64_t run_ = 0;
  std::string folder_;
  std::vector<image::ImageKind> kinds_;
  std::vector<Checked> checked_;
};

}  // namespace qv::console
