/*
 * Builds and checks what the end-to-end tests need. An external tool generates S-record images.
 * Expected byte streams and summaries are derived from an image's text. The utility runs as a
 * child process with its stdout on pipes or on a pseudo-terminal. A table of image damages pairs
 * each with the messages it should produce. `MakeImages` has to run on a folder before anything
 * reads `Application.hex` or `Programs.hex` from it.
 */
#include "E2eSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace qv::e2e {

namespace {

constexpr auto kToolTimeout = 20s;

// Accepts only upper-case hex. A bad digit is recorded as a test failure and counts as 0, so
// parsing goes on and later checks can still report.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  ADD_FAILURE() << "not an upper-case hex digit: '" << c << "'";
  return 0;
}

// The bytes of the hex pairs of a record line from its count through its checksum.
std::string RecordBytes(const std::string& line) {
  std::string bytes;
  // Starts at index 2 to skip the two-character record type. An odd trailing character is ignored.
  // For example, "S30A..." yields a first byte of 0x0A, the record's count.
  for (std::size_t i = 2; i + 1 < line.size(); i += 2) {
    bytes += static_cast<char>(HexDigit(line[i]) * 16 + HexDigit(line[i + 1]));
  }
  return bytes;
}

std::string WithoutCr(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The image's lines up to the end of what its transfer sends.
std::vector<std::string> TransferredLines(const std::string& imageText, bool application) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(imageText)) {
    lines.push_back(WithoutCr(line));
    // An application's transfer ends at its first S7 line, which is kept; anything after it is not
    // sent. A data image is taken whole.
    if (application && lines.back().rfind("S7", 0) == 0) break;
  }
  return lines;
}

}  // namespace

bool MakeImage(const std::string& kind, const std::string& path, std::size_t size,
               std::uint64_t seed, int sections, int recordBytes) {
  std::vector<std::string> arguments{"--kind", kind, "--out", path, "--size", std::to_string(size),
                                     "--seed", std::to_string(seed), "--sections",
                                     std::to_string(sections)};
  // Zero or a negative value leaves the option off, so the tool chooses the record length.
  if (recordBytes > 0) {
    arguments.push_back("--record-bytes");
    arguments.push_back(std::to_string(recordBytes));
  }
  ChildProcess tool(kImageMaker, arguments);
  const auto status = tool.Wait(Clock::now() + kToolTimeout);
  // Fails both when the tool outlives its deadline (no status) and when it exits nonzero.
  if (!status || *status != Exited(0)) {
    ADD_FAILURE() << "qv5713-mkimage failed for " << path << ": " << tool.StartError()
                  << tool.Err().Text();
    return false;
  }
  return true;
}

bool MakeImages(const ScratchFolder& folder) {
  // Each image is written into the folder under the name the tests and `CheckSummary` look for.
  // The `&&` skips the data image once the application fails.
  return MakeImage("app", folder / "Application.hex", 128 * 1024, 2024) &&
         MakeImage("data", folder / "Programs.hex", 64 * 1024, 37, 2);
}

std::string ExpectedFrames(const std::string& imageText, bool application) {
  std::string frames;
  for (const std::string& line : TransferredLines(imageText, application)) {
    // Each S3 record adds its raw bytes, from count through checksum. Each S7 line adds a single
    // zero byte.
    if (line.rfind("S3", 0) == 0) frames += RecordBytes(line);
    if (line.rfind("S7", 0) == 0) frames += '\0';
  }
  return frames;
}

std::string StatusOnly(const std::string& out) {
  std::vector<std::string> status;
  for (const std::string& line : Lines(out)) {
    // Drops port, instrument, indented and "Sent: " lines, leaving only the status messages.
    if (line.rfind("Port ", 0) == 0 || line.rfind("Instrument: ", 0) == 0 ||
        line.rfind("  ", 0) == 0 || line.rfind("Sent: ", 0) == 0) {
      continue;
    }
    status.push_back(line);
  }
  return JoinLines(status);
}

std::string LastStatus(const std::string& out) {
  const std::vector<std::string> lines = Lines(StatusOnly(out));
  // Returns an empty string when no status line remains.
  return lines.empty() ? std::string() : lines.back();
}

std::string Sha256Of(const std::string& path) {
  ChildProcess sum("/usr/bin/sha256sum", {path});
  if (!sum.StartError().empty() || sum.Wait(Clock::now() + 10s) != Exited(0)) {
    ADD_FAILURE() << "sha256sum " << path << " failed: " << sum.StartError() << sum.Err().Text();
    return {};
  }
  // The first 64 characters of sha256sum's output are the hex digest. On failure this returns
  // empty after recording the failure.
  return sum.Out().Text().substr(0, 64);
}

std::string CheckSummary(const std::string& path, const std::string& imageText,
                         const std::string& shownPath) {
  // The kind is inferred from the file name, which decides whether lines after the first S7 count.
  const bool application = path.ends_with("Application.hex");
  std::uint64_t records = 0;
  // Starts at the top of the range so the first address always lowers it. An image with no S3
  // records prints 0xFFFFFFFF-0x00000000.
  std::uint32_t low = 0xFFFFFFFF;
  std::uint32_t high = 0;
  for (const std::string& line : TransferredLines(imageText, application)) {
    if (line.rfind("S3", 0) != 0) continue;
    const std::string bytes = RecordBytes(line);
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const std::uint32_t address = byte(1) << 24 | byte(2) << 16 | byte(3) << 8 | byte(4);
    low = std::min(low, address);
    // Six bytes are not data: one count, four address, one checksum. A record of 22 bytes at
    // 0x1000 carries 16 data bytes and ends at 0x100F.
    high = std::max(high, address + static_cast<std::uint32_t>(bytes.size() - 6) - 1);
    ++records;
  }
  char summary[128];
  // The byte count is of the image text as read, line endings included, not of the data it
  // carries.
  std::snprintf(summary, sizeof summary, ": %zu bytes, %llu records, addresses 0x%08X-0x%08X",
                imageText.size(), static_cast<unsigned long long>(records), low, high);
  // `shownPath`, when given, replaces the real path in the text, but the digest is always taken of
  // the real file.
  return (shownPath.empty() ? path : shownPath) + summary + ", SHA-256 " + Sha256Of(path) + "\n";
}

SilentLine::SilentLine() {
  test::PseudoTerminal terminal;
  error_ = terminal.Error();
  slave_ = terminal.Slave();
  // The master is captured only when the terminal opened; on error only `error_` and the slave
  // path are set.
  if (error_.empty()) master_ = Capture(terminal.ReleaseMaster());
}

RunResult RunUtility(const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment,
                     Clock::duration timeout) {
  ChildProcess utility(kUtility, arguments, environment);
  // A start error is reported but not fatal; the run still waits and returns whatever output
  // exists.
  EXPECT_EQ(utility.StartError(), "");
  RunResult result;
  result.status = utility.Wait(Clock::now() + timeout);
  result.out = utility.Out().Text();
  result.err = utility.Err().Text();
  return result;
}

RunResult RunUtilityOnTerminal(const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment,
                               Clock::duration timeout) {
  RunResult result;
  test::PseudoTerminal terminal;
  if (!terminal.Error().empty()) {
    ADD_FAILURE() << "no pseudo-terminal: " << terminal.Error();
    return result;
  }
  // Held open until all is read, so that the terminal never hangs up on what is still in it.
  const int slave = ::open(terminal.Slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ADD_FAILURE() << "cannot open " << terminal.Slave();
    return result;
  }
  Capture screen(terminal.ReleaseMaster());
  ChildProcess::Options options;
  options.program = kUtility;
  options.arguments = arguments;
  options.environment = environment;
  // Only stdout goes to the terminal; stderr stays on a pipe and is read from `utility.Err()`.
  options.stdoutFile = terminal.Slave();
  ChildProcess utility(options);
  EXPECT_EQ(utility.StartError(), "");
  const Clock::time_point deadline = Clock::now() + timeout;
  // The screen is drained while waiting, so a full terminal buffer cannot stall the utility.
  result.status = utility.Wait(deadline, {&screen});
  // The terminal hands bytes on in order, though not at once: what the utility wrote has all
  // arrived once a mark written after it has.
  const std::string mark = "<end of output>";
  EXPECT_EQ(::write(slave, mark.data(), mark.size()), static_cast<ssize_t>(mark.size()));
  EXPECT_TRUE(WaitFor({&screen}, [&] { return screen.Text().find(mark) != std::string::npos; }, deadline));
  // Everything before the mark is the utility's output. If the mark never arrives, `find` gives
  // npos and the whole screen text is kept.
  result.out = screen.Text().substr(0, screen.Text().find(mark));
  result.err = utility.Err().Text();
  ::close(slave);
  return result;
}

namespace {

// The image with line i (from 0) replaced; nullopt lines are dropped.
std::string ReplaceLine(const std::string& text, std::size_t i, std::optional<std::string> line) {
  std::vector<std::string> lines = Lines(text);
  // An out-of-range index records a failure and returns the text unchanged, so the damage case
  // fails rather than crashes.
  if (i >= lines.size()) {
    ADD_FAILURE() << "the image has no line " << i;
    return text;
  }
  if (line) {
    lines[i] = *line;
  } else {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return JoinLines(lines);
}

// A record line a third of the way in: well inside the first section of either image.
std::size_t RecordLineInside(const std::string& text) {
  const std::size_t i = Lines(text).size() / 3;
  EXPECT_EQ(Lines(text)[i].rfind("S3", 0), 0u) << "line " << i << " is no S3 record";
  return i;
}

}  // namespace

// Each entry holds a name, whether it damages the application image, a transform of the image
// text, and two expected messages built from the path (the second also from the original text).
// The cases named Missing return nullopt instead of text, and their messages say the file cannot
// be opened.
const std::vector<ImageDamage> kImageDamages = {
    {"ApplicationWithoutHeader", true,
     [](const std::string& text) -> std::optional<std::string> { return ReplaceLine(text, 0, std::nullopt); },
     [](const std::string& path) { return path + " is corrupted."; },
     [](const std::string& path, const std::string&) {
       return path + ", line 1: the first line is not an S0 record";
     }},
    {"EmptyApplication", true, [](const std::string&) -> std::optional<std::string> { return ""; },
     [](const std::string& path) { return path + " is corrupted."; },
     [](const std::string& path, const std::string&) {
       return path + ": the first line is not an S0 record";
     }},
    {"ApplicationChecksumWrongMidway", true,
     [](const std::string& text) -> std::optional<std::string> {
       // The carriage return is removed so that `back()` is the checksum's last hex digit rather
       // than '\r'.
       std::string line = WithoutCr(Lines(text)[RecordLineInside(text)]);
       // Swapping that digit between '0' and '1' always changes the checksum, so it cannot match
       // the record. The '\r' is added back to keep the line ending of its neighbours.
       line.back() = line.back() == '0' ? '1' : '0';
       return ReplaceLine(text, RecordLineInside(text), line + "\r");
     },
     [](const std::string& path) { return "Error reading " + path + "."; },
     [](const std::string& path, const std::string& text) {
       return path + ", line " + std::to_string(RecordLineInside(text) + 1) +
              ": the checksum does not match";
     }},
    {"ApplicationWithoutEnd", true,
     [](const std::string& text) -> std::optional<std::string> {
       return ReplaceLine(text, Lines(text).size() - 1, std::nullopt);
     },
     [](const std::string& path) { return "Error reading " + path + "."; },
     [](const std::string& path, const std::string& text) {
       return path + ": the file ends after line " + std::to_string(Lines(text).size() - 1) +
              " without its S7 record";
     }},
    {"ApplicationMissing", true, [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
     [](const std::string& path) { return "Cannot open the file " + path + "."; },
     [](const std::string& path, const std::string&) { return path + ": the file cannot be opened"; }},
    {"DataStartingWithARecord", false,
     [](const std::string& text) -> std::optional<std::string> { return ReplaceLine(text, 0, std::nullopt); },
     [](const std::string& path) { return path + " is not a valid Motorola S-record hex file."; },
     [](const std::string& path, const std::string&) {
       return path + ", line 1: the first line is not an S0 record";
     }},
    // A record with a two-byte address passes its check but cannot be sent.
    {"DataWithAnS1RecordMidway", false,
     [](const std::string& text) -> std::optional<std::string> {
       // A count of 03, address 0000 and checksum FC is self-consistent: 0x03 + 0x00 + 0x00 =
       // 0x03, whose one's complement is 0xFC.
       return ReplaceLine(text, RecordLineInside(text), "S1030000FC\r");
     },
     [](const std::string& path) { return "Error reading " + path + "."; },
     [](const std::string& path, const std::string& text) {
       return path + ", line " + std::to_string(RecordLineInside(text) + 1) +
              ": a record that does not belong here";
     }},
    // Cut at a record boundary, as "head -10" would: its last record is no S7 line.
    {"DataCutShort", false,
     [](const std::string& text) -> std::optional<std::string> {
       std::vector<std::string> lines = Lines(text);
       // Keeps the first ten lines. This relies on the image having more than ten lines, since
       // `resize` would otherwise pad with empty lines.
       lines.resize(10);
       return JoinLines(lines);
     },
     [](const std::string& path) { return "Error reading " + path + "."; },
     [](const std::string& path, const std::string&) {
       return path + ": the file ends after line 10 without its S7 record";
     }},
    {"DataMissing", false, [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
     [](const std::string& path) { return "Cannot open the hex file " + path + "."; },
     [](const std::string& path, const std::string&) { return path + ": the file cannot be opened"; }},
};

}  // namespace qv::e2e
