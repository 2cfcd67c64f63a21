// A fixture that wires the engine to the shared fakes (tests/support/EngineFakes.h): idle as
// after start-up, its images in a temporary folder, the timer driven by the test's clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "EngineFakes.h"
#include "FakeImageCheckRunner.h"
#include "SmallImage.h"
#include "upgrade/Protocol.h"
#include "upgrade/UpgradeEngine.h"

namespace qv::test {

using namespace std::chrono_literals;

class EngineTest : public ::testing::Test {
 protected:
  EngineTest()
      : folder_(MakeFolder()), engine_(link_, timer_, view_, checker_, folder_.string()) {
    timer_.onTick = [this] { engine_.ReplyTimedOut(); };
    checker_.SetHandlers(
        [this](std::vector<ImageCheckRunner::Checked> checked) {
          engine_.ImageCheckDone(std::move(checked));
        },
        [this](int percent) { engine_.ImageCheckProgress(percent); });
    engine_.Reset();
  }
  ~EngineTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The instrument sends bytes in one batch: one data event with every unread byte counted.
  void Receive(std::string_view bytes) {
    link_.Receive(bytes);
    engine_.BytesArrived(static_cast<std::uint16_t>(link_.input.size()));
  }
  void Click() { engine_.StartOrCancel(); }
  void Wait(std::chrono::milliseconds span) { timer_.Advance(span); }

  void WriteImage(const std::string& name, std::string_view content) const;
  // What the image file holds now; empty when it cannot be read. A run holds its images
  // from their check on, and where the system keeps writers out of them (Windows) a
  // WriteImage meanwhile changes nothing: tests of changed images ask this.
  std::string ImageContent(const std::string& name) const;
  // Both images, each the small image (kSmallImage).
  void WriteSmallImages() const;

  // Start, "?", identification and chemistry set replies; stops after "$PID\r\n" is answered.
  void Identify(std::string_view identification, std::string_view chemistry);
  // Identify, then wait out the loader start and answer the empty line with "Ready".
  void ReachLoader(std::string_view identification, std::string_view chemistry);

  static std::filesystem::path MakeFolder();

  FakeLink link_;
  FakeTimer timer_;
  RecordingView view_;
  // Checks at once unless told to hold the check.
  FakeImageCheckRunner checker_;
  std::filesystem::path folder_;
  UpgradeEngine engine_;
};

}  // namespace qv::test
