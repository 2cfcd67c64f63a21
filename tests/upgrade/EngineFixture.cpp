/*
 * Gives the fixture its disk and script helpers. Each test gets its own temporary folder, and
 * image files are written and read there as raw bytes. Identify and ReachLoader then drive the
 * engine through the opening replies by calling Click, Receive and Wait in the order a run expects
 * them.
 */
#include "EngineFixture.h"

#include <atomic>
#include <random>
#include <fstream>
#include <iterator>

namespace qv::test {

std::filesystem::path EngineTest::MakeFolder() {
  // The shared counter and a random number keep folder names apart when one test name repeats
  // within a process or across processes; with no current test the name part is "x".
  static std::atomic<int> serial{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto folder = std::filesystem::temp_directory_path() /
                ("qv-engine-" + std::string(info ? info->name() : "x") + "-" +
                 std::to_string(serial++) + "-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  return folder;
}

// Truncating first means a shorter image fully replaces a longer one written earlier in the same
// test.
void EngineTest::WriteImage(const std::string& name, std::string_view content) const {
  std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string EngineTest::ImageContent(const std::string& name) const {
  std::ifstream in(folder_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void EngineTest::WriteSmallImages() const {
  WriteImage("Application.hex", kSmallImage);
  WriteImage("Programs.hex", kSmallImage);
}

void EngineTest::Identify(std::string_view identification, std::string_view chemistry) {
  Click();
  Receive("?\r\n");
  Receive(identification);
  Receive(chemistry);
}

void EngineTest::ReachLoader(std::string_view identification, std::string_view chemistry) {
  Identify(identification, chemistry);
  ASSERT_EQ(engine_.State(), UpgradeState::SwitchingToProgramMode);
  Wait(protocol::kLoaderStartWait);
  ASSERT_EQ(engine_.State(), UpgradeState::AwaitingLoader);
  // Drops the empty line sent after the start wait, so the caller's next TakeSent shows only what
  // answers "Ready".
  link_.TakeSent();
  Receive("Ready\r\n");
}

}  // namespace qv::test
