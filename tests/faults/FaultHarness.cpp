#include "FaultHarness.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "SampleImage.h"

namespace qv::faults {

namespace {

constexpr std::chrono::seconds kSimulatorStart{5};
constexpr std::chrono::seconds kSimulatorStop{5};

}  // namespace

// ---- Images -----------------------------------------------------------------------------

std::string SmallApplicationImage(std::uint64_t seed) {
  mkimage::SampleRecipe recipe;
  recipe.kind = mkimage::Kind::Application;
  recipe.size = 64 * 32;
  recipe.seed = seed;
  return mkimage::MakeImage(recipe);
}

std::string SmallDataImage(std::uint64_t seed) {
  mkimage::SampleRecipe recipe;
  recipe.kind = mkimage::Kind::Data;
  recipe.size = 32 * 32;
  recipe.sections = 2;
  recipe.seed = seed;
  return mkimage::MakeImage(recipe);
}

void WriteImages(const std::string& folder, const std::string& application,
                 const std::string& data) {
  WriteFile(folder + "/Application.hex", application);
  WriteFile(folder + "/Programs.hex", data);
}

std::vector<std::string> ImageLines(const std::string& image) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = image.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(image.substr(start, end + 2 - start));
  }
  return lines;
}

std::string S3Lines(const std::string& image) {
  std::string text;
  for (const std::string& line : ImageLines(image)) {
    if (line.starts_with("S3")) text += line;
  }
  return text;
}

std::string FirstRecords(const std::string& image, std::size_t records, bool withEnd) {
  const std::vector<std::string> lines = ImageLines(image);
  std::string text = lines.at(0);
  std::size_t taken = 0;
  for (const std::string& line : lines) {
    if (line.starts_with("S3") && taken < records) {
      text += line;
      ++taken;
    }
  }
  if (withEnd) {
    const auto end = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return line.starts_with("S7"); });
    text += *end;
  }
  return text;
}

// ---- Simulator --------------------------------------------------------------------------

Simulator::Simulator(const std::string& simulator, const std::string& folder,
                     const std::vector<std::string>& options)
    : folder_(folder), link_(folder + "/port") {
  ChildProcess::Options spawn;
  spawn.program = simulator;
  spawn.arguments = {"--link", link_, "--out", folder + "/received", "--log"};
  spawn.arguments.insert(spawn.arguments.end(), options.begin(), options.end());
  spawn.stderrFile = folder + "/sim.log";
  child_ = std::make_unique<ChildProcess>(spawn);
  if (!child_->StartError().empty()) {
    startError_ = child_->StartError();
    return;
  }
  const auto device = child_->WaitForLine(Clock::now() + kSimulatorStart, [](const std::string& line) {
    return line.starts_with("device ");
  });
  if (!device || !std::filesystem::exists(link_)) {
    startError_ = "the simulator did not come up: " + Trace();
  }
}

std::optional<int> Simulator::Stop() {
  child_->Signal(SIGTERM);
  return CodeOf(child_->Wait(Clock::now() + kSimulatorStop));
}

std::string Simulator::Trace() const { return ReadFile(folder_ + "/sim.log"); }

std::string Simulator::Received(const std::string& area) const {
  return ReadFile(folder_ + "/received/" + area + ".s3");
}

void Simulator::ForgetReceived() const {
  std::error_code ignored;
  for (const char* area : {"application", "data"}) {
    for (const char* suffix : {".s3", ".frames"}) {
      std::filesystem::remove(folder_ + "/received/" + area + suffix, ignored);
    }
  }
}

// ---- The simulator's trace ----------------------------------------------------------------

std::vector<std::string> FrameProblems(const std::string& trace) {
  std::vector<std::string> problems;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("frame rejected") != std::string::npos ||
        line.find("cut short") != std::string::npos) {
      problems.push_back(line);
    }
  }
  return problems;
}

std::vector<std::string> TracedFrameHeads(const std::string& trace) {
  static const std::regex kFrame(R"(\] frame [0-9]+: ([0-9A-F]+))");
  std::vector<std::string> heads;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kFrame)) heads.push_back(match[1]);
  }
  return heads;
}

std::vector<std::string> ExpectedFrameHeads(const std::vector<std::string>& images) {
  // The trace quotes the first eight bytes of a frame.
  constexpr std::size_t kHeadDigits = 16;
  std::vector<std::string> heads;
  for (const std::string& image : images) {
    for (const std::string& line : ImageLines(image)) {
      if (!line.starts_with("S3")) continue;
      const std::string frame = line.substr(2, line.size() - 4);
      heads.push_back(frame.substr(0, kHeadDigits));
    }
  }
  return heads;
}

}  // namespace qv::faults
