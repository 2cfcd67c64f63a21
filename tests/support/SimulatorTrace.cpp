/*
 * Reads the simulator's trace line by line: commands come from lines holding ` command "` and
 * ending in a quote, frames are counted by "] frame ", and problems are lines naming a rejected or
 * cut-short frame. ExpectedFrameHeads turns the S3 lines of images into the same hex heads
 * TracedFrameHeads takes from the trace, so the two lists can be compared.
 */
#include "SimulatorTrace.h"

#include <regex>
#include <sstream>
#include <string_view>

#include "Files.h"
#include "ImageText.h"

namespace qv::test {

std::vector<std::string> TracedCommands(const std::string& trace) {
  constexpr std::string_view kCommand = " command \"";
  std::vector<std::string> commands;
  for (const std::string& line : Lines(trace)) {
    const std::size_t at = line.find(kCommand);
    if (at == std::string::npos || line.back() != '"') continue;
    const std::size_t start = at + kCommand.size();
    // The command is the text between the opening quote and the line's closing one.
    commands.push_back(line.substr(start, line.size() - 1 - start));
  }
  return commands;
}

int TracedFrameCount(const std::string& trace) {
  int frames = 0;
  for (const std::string& line : Lines(trace)) {
    if (line.find("] frame ") != std::string::npos) ++frames;
  }
  return frames;
}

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
      // Skipping "S3" leaves count, address and data as hex: for kS3Line the first 16 digits are
      // 0900010000010203, that is count 09, address 00010000 and data 01 02 03.
      const std::string frame = line.substr(2, line.size() - 4);
      heads.push_back(frame.substr(0, kHeadDigits));
    }
  }
  return heads;
}

}  // namespace qv::test
