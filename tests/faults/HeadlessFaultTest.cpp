// qv5713-upgrade --headless against a misbehaving qv5713-sim on a pseudo-terminal, and
// against image files that change under it. Whatever the instrument or the files do, the
// run ends within its reply window with the right message and exit code, never claims a
// success it did not have, and every frame that reached the instrument was whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "FaultHarness.h"
#include "PortEnvironment.h"

namespace qv::faults {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNoConnection =
    "warning: No connection to instrument.\n"
    "note: 1. Check instrument power.\n"
    "note: 2. Check cable and port connections.\n"
    "note: 3. Check instrument serial port settings.\n"
    "note: 4. Try again.\n";
constexpr const char* kSuccess = "Programming successful!";

// Records in the small application image: a restart at frame 67 hits the data transfer.
constexpr int kApplicationRecords = 64;

// A run that takes longer than this has hung. The longest wait by design is the 15 s
// window for the application's verification.
constexpr auto kRunLimit = 10s;
constexpr auto kLongRunLimit = 25s;

struct RunResult {
  std::optional<int> exitCode;
  std::string out;
  std::string err;
  // When the utility was found to have ended.
  Clock::time_point ended;
};

class HeadlessFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = PseudoTerminalProblem(); !why.empty()) {
      GTEST_SKIP() << "no pseudo-terminal can be had (" << why << ")";
    }
    application = SmallApplicationImage();
    data = SmallDataImage();
    images = folder / "images";
    std::filesystem::create_directory(images);
    WriteImages(images, application, data);
  }

  void TearDown() override {
    if (sim && sim->Process().Running()) sim->Stop();
    if (HasFailure()) {
      folder.Keep();
      std::cerr << "evidence kept in " << folder.Path() << '\n';
    }
  }

  bool StartSimulator(const std::vector<std::string>& options) {
    // Abandoned frames are traced well before any run here ends by its reply window.
    std::vector<std::string> all{"--abandon-ms", "500"};
    all.insert(all.end(), options.begin(), options.end());
    sim.emplace(QV_SIM_BINARY, folder.Path(), all);
    EXPECT_EQ(sim->Error(), "");
    return sim->Error().empty();
  }

  RunResult Upgrade(Clock::duration limit,
                    const std::function<void(const std::string&)>& onLine = {},
                    const std::function<void()>& onPoll = {}) {
    ChildProcess utility(QV_UPGRADE_BINARY, {"--headless", "--port", "1", "--images", images},
                         test::PortEnvironment(folder.Path(), sim->Link()));
    EXPECT_EQ(utility.StartError(), "");
    RunResult result;
    const auto status = utility.Wait(Clock::now() + limit, onLine, onPoll);
    result.exitCode = CodeOf(status);
    result.ended = utility.EndedAt().value_or(Clock::now());
    result.out = utility.Stdout();
    result.err = utility.Stderr();
    EXPECT_TRUE(result.exitCode.has_value())
        << "the utility did not end within " << std::chrono::duration<double>(limit).count()
        << " s, or it crashed (signal " << (status ? status->signal : 0) << ")\nstdout:\n"
        << result.out << "stderr:\n" << result.err;
    return result;
  }

  // Every frame the instrument traced was whole (its own strict check accepted it, none
  // was given up half-way) and was the next record of the images as they were sent.
  void ExpectWholeFrames(const std::vector<std::string>& imagesAsSent) {
    const std::string trace = sim->Log();
    EXPECT_EQ(FrameProblems(trace), std::vector<std::string>{});
    const std::vector<std::string> traced = TracedFrameHeads(trace);
    std::vector<std::string> expected = ExpectedFrameHeads(imagesAsSent);
    ASSERT_LE(traced.size(), expected.size()) << "more frames than records";
    expected.resize(traced.size());
    EXPECT_EQ(traced, expected);
  }

  // The simulator ran on to the end and stops cleanly when asked.
  void ExpectSimulatorStops() {
    const std::optional<int> code = CodeOf(sim->Stop());
    EXPECT_EQ(code, std::optional<int>(0)) << "the simulator did not end cleanly";
  }

  static bool ClaimsSuccess(const RunResult& run) {
    return run.out.find(kSuccess) != std::string::npos;
  }

  std::string ImagePath(const char* name) const { return images + "/" + name; }

  // What follows the no-connection message: the port that gave no answer, and how to find
  // and pick another.
  std::string NoAnswerNote() const {
    return "note: no answer on port 1 (" + sim->Link() +
           "); qv5713-upgrade --list-ports lists the ports that exist, --port picks another\n";
  }

  // What follows the message of every run that failed with the instrument in its loader.
  std::string LoaderNote() const {
    return "note: the instrument on port 1 (" + sim->Link() +
           ") is waiting in its loader; running the upgrade again finishes it\n";
  }

  ScratchFolder folder{"faults"};
  std::string images;
  std::string application;
  std::string data;
  std::optional<Simulator> sim;
};

// ---- The device goes away ---------------------------------------------------------------

TEST_F(HeadlessFaultTest, DeviceThatDisappearsMidTransferEndsTheRunWithinItsRecordWindow) {
  ASSERT_TRUE(StartSimulator({"--loader", "--close-after-frames", "5"}));
  const RunResult run = Upgrade(kRunLimit, {}, [&] { sim->Process().Reap(); });

  EXPECT_EQ(run.exitCode, std::optional<int>(1));
  EXPECT_EQ(run.err, kNoConnection + LoaderNote() + NoAnswerNote());
  EXPECT_FALSE(ClaimsSuccess(run));
  ASSERT_EQ(CodeOf(sim->Process().Wait(Clock::now() + 5s)), std::optional<int>(3))
      << "the simulator did not pull the line";
  // The record window is 1 s; the bound is loose for slow (sanitizer) builds, but well
  // short of anything that would mean the run waited on a dead line.
  const auto afterHangUp = run.ended - *sim->Process().EndedAt();
  EXPECT_LT(afterHangUp, 2500ms) << std::chrono::duration<double>(afterHangUp).count() << " s";
  ExpectWholeFrames({application, data});
}

// ---- The instrument misbehaves ----------------------------------------------------------

struct InstrumentFault {
  const char* name;
  std::vector<std::string> options;
  int exitCode;
  std::string err;
  Clock::duration limit = kRunLimit;
  // The run found the loader ("Ready"), so a failure adds the note that it waits there.
  bool loaderFound = true;
};

void PrintTo(const InstrumentFault& fault, std::ostream* out) { *out << fault.name; }

class InstrumentFaultTest : public HeadlessFaultTest,
                            public ::testing::WithParamInterface<InstrumentFault> {};

TEST_P(InstrumentFaultTest, EndsWithItsMessageAndNeverClaimsAnUnfinishedUpgrade) {
  const InstrumentFault& fault = GetParam();
  std::vector<std::string> options{"--loader"};
  options.insert(options.end(), fault.options.begin(), fault.options.end());
  ASSERT_TRUE(StartSimulator(options));
  const RunResult run = Upgrade(fault.limit);

  EXPECT_EQ(run.exitCode, std::optional<int>(fault.exitCode));
  std::string expected = fault.err;
  if (fault.exitCode != 0 && fault.loaderFound) expected += LoaderNote();
  if (fault.err == kNoConnection) expected += NoAnswerNote();
  EXPECT_EQ(run.err, expected);
  const bool succeeded = fault.exitCode == 0;
  EXPECT_EQ(ClaimsSuccess(run), succeeded) << run.out;
  ExpectWholeFrames({application, data});
  ExpectSimulatorStops();
  if (succeeded) {
    EXPECT_EQ(sim->Received("application"), S3Lines(application));
    EXPECT_EQ(sim->Received("data"), S3Lines(data));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InstrumentFaultTest,
    ::testing::Values(
        InstrumentFault{"StartsOverDuringTheApplication", {"--restart-after-frames", "5"}, 1,
                        "warning: Failed to program application.\n"},
        InstrumentFault{"StartsOverDuringTheData",
                        {"--restart-after-frames", std::to_string(kApplicationRecords + 3)}, 1,
                        "warning: Failed to program data.\n"},
        // Noise without a line feed fills the reply text; at its cap the run gives up.
        InstrumentFault{"FloodsTheLineWithNoise", {"--flood-after-frames", "5"}, 1, kNoConnection},
        InstrumentFault{"AcknowledgesAfterTheRecordWindow", {"--ack-delay-ms", "1500"}, 1,
                        kNoConnection},
        InstrumentFault{"AcknowledgesTheFirstFrameTwice", {"--double-ok"}, 1,
                        "warning: Failed to program application.\n"},
        // The echo becomes part of every reply, so none matches: not even the loader's
        // "Ready" is recognised, and no instrument answered (exit 2).
        InstrumentFault{"EchoesEveryCommand", {"--echo"}, 2, kNoConnection, kRunLimit, false},
        InstrumentFault{"SplitsRepliesIntoSingleBytes", {"--split"}, 0, ""},
        // The one long case: the application's verification has a 15 s window.
        InstrumentFault{"NeverVerifiesTheApplication", {"--no-verify"}, 1, kNoConnection,
                        kLongRunLimit}),
    [](const ::testing::TestParamInfo<InstrumentFault>& fault) { return fault.param.name; });

// ---- The image files change after the check ---------------------------------------------

struct ImageChange {
  const char* name;
  // Status line on which the file is changed; the run is then waiting in program mode.
  const char* when;
  bool application;
  // The file's new content; nothing: the file is removed.
  std::function<std::optional<std::string>(const std::string& image)> change;
  // The message, given the path of the changed file; none: the run succeeds, sending the
  // image as it was checked (the run holds the file it checked, so a file removed, or
  // replaced by renaming another over it, is still the one it sends).
  std::function<std::string(const std::string& path)> message;
  // The change goes in by renaming a new file over the old one, as a copy tool would.
  bool byRename = false;
  // Start in the application, so the change falls in the 3 s wait for the loader.
  bool throughLoaderSwitch = false;
};

void PrintTo(const ImageChange& change, std::ostream* out) { *out << change.name; }

// The message, and why: the transfer found the file no longer as it was checked.
std::string ErrorReading(const std::string& path) {
  return "warning: Error reading " + path + ".\nnote: " + path + ": the file changed after it was checked\n";
}

class ImageChangeTest : public HeadlessFaultTest, public ::testing::WithParamInterface<ImageChange> {};

// A file changed in place after its check is never reported as sent; a file removed or
// replaced by another is sent as it was checked.
TEST_P(ImageChangeTest, WhatIsSentIsWhatWasChecked) {
  const ImageChange& change = GetParam();
  const char* name = change.application ? "Application.hex" : "Programs.hex";
  const std::string path = ImagePath(name);
  const bool sentAsChecked = !change.message;
  std::string changedImage;
  std::string& image = sentAsChecked ? changedImage : change.application ? application : data;

  // The erase takes a second, long enough to change the file before it is opened.
  std::vector<std::string> options{"--erase-steps", "20", "--tick-ms", "50"};
  if (!change.throughLoaderSwitch) options.push_back("--loader");
  ASSERT_TRUE(StartSimulator(options));

  bool changed = false;
  const RunResult run = Upgrade(kRunLimit, [&](const std::string& line) {
    if (changed || line != change.when) return;
    changed = true;
    const std::optional<std::string> content = change.change(image);
    if (!content) {
      std::filesystem::remove(path);
      return;
    }
    image = *content;
    if (change.byRename) {
      WriteFile(path + ".new", image);
      std::filesystem::rename(path + ".new", path);
    } else {
      // In place: the same file, rewritten.
      WriteFile(path, image);
    }
  });

  ASSERT_TRUE(changed) << "never saw \"" << change.when << "\":\n" << run.out;
  if (sentAsChecked) {
    EXPECT_EQ(run.exitCode, std::optional<int>(0)) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ClaimsSuccess(run)) << run.out;
  } else {
    EXPECT_EQ(run.exitCode, std::optional<int>(1));
    // The message, where the instrument waits, then why the image was refused.
    const std::string message = change.message(path);
    const std::size_t firstLine = message.find('\n') + 1;
    EXPECT_EQ(run.err, message.substr(0, firstLine) + LoaderNote() + message.substr(firstLine));
    EXPECT_FALSE(ClaimsSuccess(run)) << run.out;
  }
  ExpectWholeFrames({application, data});
  ExpectSimulatorStops();
  if (sentAsChecked) {
    EXPECT_EQ(sim->Received("application"), S3Lines(application));
    EXPECT_EQ(sim->Received("data"), S3Lines(data));
  }
}

constexpr const char* kErasingApplication = "Erasing instrument software...";
constexpr const char* kErasingData = "Erasing old chemistries...";

INSTANTIATE_TEST_SUITE_P(
    Faults, ImageChangeTest,
    ::testing::Values(
        ImageChange{"ApplicationReplacedByAnotherValidImage", kErasingApplication, true,
                    [](const std::string&) { return SmallApplicationImage(99); }, nullptr,
                    true},
        ImageChange{"ApplicationOverwrittenByAnotherValidImage", kErasingApplication, true,
                    [](const std::string&) { return SmallApplicationImage(99); }, ErrorReading},
        ImageChange{"ApplicationCutInsideARecord", kErasingApplication, true,
                    [](const std::string& image) { return image.substr(0, image.size() / 2 + 7); },
                    ErrorReading},
        ImageChange{"ApplicationCutToAShorterValidImage", kErasingApplication, true,
                    [](const std::string& image) { return FirstRecords(image, 10, true); },
                    ErrorReading},
        ImageChange{"ApplicationCutDuringTheLoaderSwitch", "Switching to program mode...", true,
                    [](const std::string& image) { return FirstRecords(image, 10, true); },
                    ErrorReading, false, true},
        ImageChange{"ApplicationRemoved", kErasingApplication, true,
                    [](const std::string&) { return std::nullopt; }, nullptr},
        // Still a valid data image: its first section with its S7 line.
        ImageChange{"DataCutToItsFirstSection", kErasingData, false,
                    [](const std::string& image) { return FirstRecords(image, 16, true); },
                    ErrorReading},
        ImageChange{"DataCutAtARecordBoundary", kErasingData, false,
                    [](const std::string& image) { return FirstRecords(image, 5, false); },
                    ErrorReading},
        ImageChange{"DataRemoved", kErasingData, false,
                    [](const std::string&) { return std::nullopt; }, nullptr}),
    [](const ::testing::TestParamInfo<ImageChange>& change) { return change.param.name; });

}  // namespace
}  // namespace qv::faults
