// The simulated instrument, driven with a fake clock: every reply window and erase tick is
// stepped through by the test, never waited for.
#include "Instrument.h"

#include <gtest/gtest.h>

#include <sstream>

#include "SampleImage.h"

namespace qv::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Builds a frame like the payload of an S3 record: a count byte, a four-byte big-endian address,
// the data and a checksum. The count is data size plus five, for the four address bytes and the
// checksum byte. The checksum is the ones' complement of the low byte of the sum of every byte
// before it. For kFrame that is 09, 00 01 00 00, 01 02 03 04: the sum is 0x14, and ~0x14 gives EB.
Bytes Frame(std::uint32_t address, const Bytes& data) {
  Bytes frame;
  // The cast keeps only the low byte, so data longer than 250 bytes would wrap the count. With 77
  // data bytes the count is 0x52, the letter R, which the 0x52 tests rely on.
  frame.push_back(static_cast<std::uint8_t>(data.size() + 5));
  for (int shift = 24; shift >= 0; shift -= 8) {
    frame.push_back(static_cast<std::uint8_t>(address >> shift));
  }
  for (std::uint8_t b : data) frame.push_back(b);
  // Unsigned, so a long frame's sum can't overflow; only its low byte reaches the checksum.
  unsigned sum = 0;
  for (std::uint8_t b : frame) sum += b;
  frame.push_back(static_cast<std::uint8_t>(~sum));
  return frame;
}

// Turns each pair of hex digits into one byte. A last odd digit is ignored, and std::stoi throws
// on a pair that is not hex.
Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Copies bytes into a string one for one, so NUL and bytes above 0x7F survive. This is how frames
// reach Send and how replies are compared.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The frame of the line S3090001000001020304EB.
const Bytes kFrame = FromHex("090001000001020304EB");

// One handover of output: the fake-clock time TakeDue gave the bytes out, and the bytes. Timing
// tests check these rather than the joined text.
struct Chunk {
  TimePoint at;
  std::string bytes;
};

// Owns the simulated instrument, its fake clock and the log of handovers. Make builds the
// instrument, Send feeds it host bytes, and Run steps time, so a test is a script of writes and
// settle spans.
class InstrumentTest : public ::testing::Test {
 protected:
  // Replaces any earlier instrument and starts it at the current fake time. Each test calls it
  // before Send or Run, which dereference sim_.
  void Make(InstrumentOptions options = {}) { sim_.emplace(std::move(options), now_); }

  // The host writes bytes now; returns what the instrument sends within settle.
  std::string Send(std::string_view bytes, std::chrono::nanoseconds settle = 0ns) {
    // The host's write arrives in full at now_; any pacing of its bytes is the instrument's to
    // model from this time.
    sim_->Receive(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  now_);
    // A zero settle still makes one pass, so replies due at the moment of the write are returned
    // at once.
    return Run(settle);
  }
  std::string Send(const Bytes& bytes, std::chrono::nanoseconds settle = 0ns) {
    return Send(Text(bytes), settle);
  }

  // Steps the clock from deadline to deadline over span, as the driver's poll loop does,
  // and returns everything sent meanwhile.
  std::string Run(std::chrono::nanoseconds span) {
    // The loop below jumps to the earliest pending deadline, either a timer or the next output
    // byte, until none is left inside the span. Every due moment is visited exactly, with no real
    // waiting.
    const TimePoint end = now_ + span;
    std::string sent;
    for (;;) {
      sim_->Advance(now_);
      Bytes due = sim_->TakeDue(now_);
      if (!due.empty()) {
        chunks_.push_back({now_, Text(due)});
        sent += Text(due);
      }
      std::optional<TimePoint> next = sim_->NextTimer();
      // Picks whichever deadline comes first, so a paced output byte and an erase tick due close
      // together are handed out in time order.
      if (auto out = sim_->NextOutputTime(); out && (!next || *out < *next)) next = out;
      if (!next || *next > end) break;
      // std::max keeps the clock from going back when a deadline is already past.
      now_ = std::max(now_, *next);
    }
    // Ends exactly at now_ + span with a last Advance and TakeDue, so the clock moves by the full
    // span even when no deadline fell at its end.
    now_ = end;
    sim_->Advance(now_);
    Bytes due = sim_->TakeDue(now_);
    if (!due.empty()) {
      chunks_.push_back({now_, Text(due)});
      sent += Text(due);
    }
    return sent;
  }

  // Takes the instrument into the loader and through an erase and the start of programming.
  void IntoProgramming(std::string_view command) {
    // The loader switch gets no reply; the empty line after it must get Ready before the erase or
    // programming command is sent.
    Send("$LDR\r", 10ms);
    ASSERT_EQ(Send("\r\n", 10ms), "Ready\r\n");
    // With default options the erase command's reply is more than OK. So passing "AE\r\n" here
    // with default options would fail; tests pass the programming commands AP and DP.
    ASSERT_EQ(Send(command, 10ms), "OK\r\n");
  }

  // The fake clock starts an hour past its epoch and only Send and Run move it. Tests take time
  // points from it and compare handover times against them.
  TimePoint now_{std::chrono::hours(1)};
  // Empty until Make is called.
  std::optional<Instrument> sim_;
  // Grows across Sends. Tests that check only one transfer's timing clear it first.
  std::vector<Chunk> chunks_;
};

// ---- Application ----------------------------------------------------------------------

struct ApplicationCase {
  // Used as the test's name suffix by the name generator and printed by PrintTo.
  const char* name;
  std::string id;
  int chemistry;
  std::string sent;
  std::string expected;
};
// Lets googletest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const ApplicationCase& c, std::ostream* os) { *os << c.name; }

class ApplicationTest : public InstrumentTest,
                        public ::testing::WithParamInterface<ApplicationCase> {};

// Each case sets the identity and chemistry reported, sends one write and checks the full reply.
// The instrument must still be in Application mode afterwards, so no command here enters the
// loader.
TEST_P(ApplicationTest, AnswersItsCommands) {
  const ApplicationCase& c = GetParam();
  InstrumentOptions options;
  options.id = c.id;
  options.chemistry = c.chemistry;
  Make(options);
  EXPECT_EQ(Send(c.sent), c.expected);
  EXPECT_EQ(sim_->CurrentMode(), Mode::Application);
}

// CrEndsCommand and LfAloneIgnored together show that only CR ends a command line. With IID ended
// by LF alone there is no reply at all.
INSTANTIATE_TEST_SUITE_P(
    Commands, ApplicationTest,
    ::testing::Values(
        ApplicationCase{"EmptyLine", "QV/5713 2.10", 36, "\r\n", "?\r\n"},
        ApplicationCase{"Identify", "QV/5713 2.10", 36, "IID\r\n", "QV/5713 2.10\r\n"},
        ApplicationCase{"OtherIdentity", "QV/5713 V1.05", 36, "IID\r\n", "QV/5713 V1.05\r\n"},
        ApplicationCase{"ChemistrySet", "QV/5713 2.10", 36, "$PID\r\n", "36\r\n"},
        ApplicationCase{"OtherChemistrySet", "QV/5713 2.10", 5, "$PID\r\n", "5\r\n"},
        // The command ends at CR; the LF that follows is dropped, not a second command.
        ApplicationCase{"CrEndsCommand", "QV/5713 2.10", 36, "IID\r", "QV/5713 2.10\r\n"},
        ApplicationCase{"LfAloneIgnored", "QV/5713 2.10", 36, "IID\n", ""},
        ApplicationCase{"UnknownCommand", "QV/5713 2.10", 36, "AE\r\n", "?\r\n"},
        ApplicationCase{"TwoCommandsInOneWrite", "QV/5713 2.10", 36, "IID\r\n$PID\r\n",
                        "QV/5713 2.10\r\n36\r\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// Even after three seconds the switch has produced no output. The loader's first words come only
// for the empty line.
TEST_F(InstrumentTest, LoaderSwitchIsSilentAndTheLoaderAnswersReady) {
  Make();
  EXPECT_EQ(Send("$LDR\r", 3s), "");
  EXPECT_EQ(sim_->CurrentMode(), Mode::Loader);
  EXPECT_EQ(Send("\r\n"), "Ready\r\n");
}

// The LF after the CR that ended $LDR is taken by the loader as an empty line, so one write gets
// Ready.
TEST_F(InstrumentTest, LineFeedAfterTheLoaderSwitchReachesTheLoaderAsAnEmptyLine) {
  Make();
  EXPECT_EQ(Send("$LDR\r\n"), "Ready\r\n");
}

// startInLoader skips the switch; many fault tests use it.
TEST_F(InstrumentTest, StartsInTheLoaderWhenAsked) {
  InstrumentOptions options;
  options.startInLoader = true;
  Make(options);
  EXPECT_EQ(Send("\r\n"), "Ready\r\n");
}

// ---- Erase ----------------------------------------------------------------------------

TEST_F(InstrumentTest, EraseSendsStepCountThenOneTickPerStepThenOk) {
  // The switch is sent here without the empty line, so no Ready is expected before AE.
  Make();
  Send("$LDR\r");
  std::string nineTicks;
  for (int i = 0; i < 9; ++i) nineTicks += "*\r\n";
  // The first reply byte is 0x80 plus the step count; the default ten steps give 0x8A. Nine ticks
  // fall within 199 ms, and the tenth only at 200 ms, together with OK.
  EXPECT_EQ(Send("AE\r\n", 199ms), "\x8A\r\n" + nineTicks);
  EXPECT_EQ(Run(1ms), "*\r\nOK\r\n");
}

// Traced with three steps at 50 ms. 0x83 and its CR LF leave at the command. Ticks leave at +50 ms
// and +100 ms, and the last tick and OK leave together at +150 ms, in four handovers.
TEST_F(InstrumentTest, EraseTicksComeAtTheTickIntervalAndOkAfterTheLast) {
  InstrumentOptions options;
  options.startInLoader = true;
  options.eraseSteps = 3;
  options.tick = 50ms;
  Make(options);
  const TimePoint start = now_;
  EXPECT_EQ(Send("DE\r\n", 1s), "\x83\r\n*\r\n*\r\n*\r\nOK\r\n");
  ASSERT_EQ(chunks_.size(), 4u);
  EXPECT_EQ(chunks_[0].at, start);
  EXPECT_EQ(chunks_[1].at, start + 50ms);
  EXPECT_EQ(chunks_[2].at, start + 100ms);
  EXPECT_EQ(chunks_[3].at, start + 150ms);
  EXPECT_EQ(chunks_[3].bytes, "*\r\nOK\r\n");
}

// With no steps the count byte is 0x80 and OK follows it in the same instant.
TEST_F(InstrumentTest, EraseWithoutStepsIsStepCountAndOk) {
  InstrumentOptions options;
  options.startInLoader = true;
  options.eraseSteps = 0;
  Make(options);
  EXPECT_EQ(Send("AE\r\n"), "\x80\r\nOK\r\n");
}

// The empty line that arrives during the erase is held. Its Ready comes only after the erase's OK,
// and never between ticks.
TEST_F(InstrumentTest, CommandsSentDuringAnEraseAreAnsweredAfterIt) {
  InstrumentOptions options;
  options.startInLoader = true;
  options.eraseSteps = 2;
  Make(options);
  Send("AE\r\n");
  EXPECT_EQ(Send("\r\n", 1s), "*\r\n*\r\nOK\r\nReady\r\n");
}

// ---- Programming ----------------------------------------------------------------------

TEST_F(InstrumentTest, GoodFrameIsAcknowledgedAndStored) {
  // A well-formed frame is stored byte for byte, its checksum included, in the image of the area
  // being programmed.
  Make();
  IntoProgramming("AP\r\n");
  EXPECT_EQ(Send(kFrame), "OK\r\n");
  ASSERT_EQ(sim_->Image(Area::Application).frames.size(), 1u);
  EXPECT_EQ(sim_->Image(Area::Application).frames[0], kFrame);
  EXPECT_EQ(sim_->FramesReceived(), 1);
}

// Ten bytes 700 ms apart take over six seconds in all. No gap of that length makes the instrument
// drop the frame it has begun.
TEST_F(InstrumentTest, FrameMayArriveInPiecesWithGaps) {
  Make();
  IntoProgramming("DP\r\n");
  std::string sent;
  for (std::uint8_t b : kFrame) sent += Send(Bytes{b}, 700ms);
  EXPECT_EQ(sent, "OK\r\n");
}

// XON, XOFF, LF, CR and NUL as data are neither flow control nor line ends inside a frame.
TEST_F(InstrumentTest, FlowControlBytesInsideAFrameAreData) {
  Make();
  IntoProgramming("AP\r\n");
  const Bytes frame = Frame(0x00010000, {0x11, 0x13, 0x0A, 0x0D, 0x00});
  EXPECT_EQ(Send(frame), "OK\r\n");
  EXPECT_EQ(sim_->Image(Area::Application).frames.at(0), frame);
}

// A name for the test suffix and a frame the instrument must reject.
struct BadFrameCase {
  const char* name;
  Bytes frame;
};
void PrintTo(const BadFrameCase& c, std::ostream* os) { *os << c.name; }

class BadFrameTest : public InstrumentTest, public ::testing::WithParamInterface<BadFrameCase> {};

// A rejected frame stores nothing, ends programming and returns to the loader, which answers the
// next empty line.
TEST_P(BadFrameTest, IsAnsweredFailedAndEndsProgramming) {
  Make();
  IntoProgramming("AP\r\n");
  EXPECT_EQ(Send(GetParam().frame), "Failed\r\n");
  EXPECT_TRUE(sim_->Image(Area::Application).frames.empty());
  EXPECT_EQ(sim_->CurrentMode(), Mode::Loader);
  EXPECT_EQ(Send("\r\n"), "Ready\r\n");
}

// Replaces the checksum byte only. kFrame's right checksum is EB, so EA makes it wrong by one.
Bytes WithChecksum(Bytes frame, std::uint8_t checksum) {
  frame.back() = checksum;
  return frame;
}

// CountBelowFive: 04 + 00 + 01 + FE sums to 0x103, whose low byte 03 complements to FC, so only
// the count is at fault. CountOne: the complement of 01 is FE.
INSTANTIATE_TEST_SUITE_P(
    Frames, BadFrameTest,
    ::testing::Values(BadFrameCase{"WrongChecksum", WithChecksum(kFrame, 0xEA)},
                      // Count 4: too short to hold an address and a checksum, although the
                      // checksum over the bytes present is right.
                      BadFrameCase{"CountBelowFive", FromHex("040001FEFC")},
                      BadFrameCase{"CountOne", FromHex("01FE")}),
    [](const auto& p) { return std::string(p.param.name); });

// For the application, the end byte 0x00 starts a check. Its result comes only after 200 ms, and
// the image is then handed out as ended.
TEST_F(InstrumentTest, ApplicationEndByteIsVerifiedThenTheLoaderListensAgain) {
  Make();
  IntoProgramming("AP\r\n");
  Send(kFrame);
  EXPECT_EQ(Send(Bytes{0x00}, 199ms), "");
  EXPECT_EQ(Run(1ms), "Checksum OK\r\n");
  EXPECT_EQ(sim_->CurrentMode(), Mode::Loader);
  EXPECT_EQ(Send("\r\n"), "Ready\r\n");
  EXPECT_EQ(sim_->TakeEndedImages(), std::vector<Area>{Area::Application});
}

// For data, the end byte is acknowledged at once and programming goes on, so further sections can
// follow. Each end byte is stored among the frames and ends one image.
TEST_F(InstrumentTest, DataEndByteIsAcknowledgedAndMoreSectionsFollow) {
  Make();
  IntoProgramming("DP\r\n");
  EXPECT_EQ(Send(kFrame), "OK\r\n");
  EXPECT_EQ(Send(Bytes{0x00}), "OK\r\n");
  EXPECT_EQ(sim_->CurrentMode(), Mode::ProgrammingData);
  const Bytes second = Frame(0x00410000, {1, 2, 3});
  EXPECT_EQ(Send(second), "OK\r\n");
  EXPECT_EQ(Send(Bytes{0x00}), "OK\r\n");
  EXPECT_EQ(sim_->Image(Area::Data).frames,
            (std::vector<Bytes>{kFrame, Bytes{0x00}, second, Bytes{0x00}}));
  EXPECT_EQ(sim_->TakeEndedImages(), (std::vector<Area>{Area::Data, Area::Data}));
}

// Four bytes of a ten-byte frame and then two seconds of silence: the partial frame is dropped and
// the loader takes lines again.
TEST_F(InstrumentTest, FrameStalledPastTheAbandonTimeIsDroppedAndTheLoaderListens) {
  Make();
  IntoProgramming("AP\r\n");
  Send(Bytes(kFrame.begin(), kFrame.begin() + 4), 2s);
  EXPECT_EQ(sim_->CurrentMode(), Mode::Loader);
  EXPECT_EQ(Send("\r\n"), "Ready\r\n");
}

// After 1.5 s of silence following an acknowledgement, the CR opening the next write is read as a
// command line and not as a count byte.
TEST_F(InstrumentTest, AHostThatGaveUpOnATransferIsHeardAsCommandsAgain) {
  Make();
  IntoProgramming("AP\r\n");
  EXPECT_EQ(Send(kFrame, 1500ms), "OK\r\n");
  // Longer than any host waits for an acknowledgement: the "\r\n" of a new run, not the
  // count byte of a frame.
  EXPECT_EQ(Send("\r\n"), "Ready\r\n");
  EXPECT_EQ(sim_->CurrentMode(), Mode::Loader);
}

// 900 ms after an acknowledgement a CR is still a count byte. Here the count is 13 (0x0D), the
// data is all CRs and the address starts with CR LF.
TEST_F(InstrumentTest, AFrameRightAfterItsAcknowledgementIsAFrameWhateverItsFirstByte) {
  Make();
  IntoProgramming("DP\r\n");
  EXPECT_EQ(Send(kFrame, 900ms), "OK\r\n");
  const Bytes crFrame = Frame(0x0D0A0000, Bytes(8, 0x0D));
  EXPECT_EQ(Send(crFrame), "OK\r\n");
  EXPECT_EQ(sim_->Image(Area::Data).frames.size(), 2u);
}

// ---- Reset ----------------------------------------------------------------------------

struct ResetCase {
  const char* name;
  // Loader commands run before the reset: "A" erases and programs the application,
  // "D" the data, "a"/"d" only erase them.
  std::string work;
  std::string id;
  std::string chemistry;
  Mode after;
};
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class ResetTest : public InstrumentTest, public ::testing::WithParamInterface<ResetCase> {};

// Runs the work string step by step. Each area is erased with one step, then, for an upper-case
// letter, programmed with kFrame and closed with the end byte. After RS the instrument must come
// up in the expected mode and report the expected identity and chemistry.
TEST_P(ResetTest, ComesUpWithWhatWasWritten) {
  const ResetCase& c = GetParam();
  InstrumentOptions options;
  options.startInLoader = true;
  options.eraseSteps = 1;
  Make(options);
  for (char step : c.work) {
    const bool application = step == 'A' || step == 'a';
    // With eraseSteps 1 every erase answers 0x81, one tick and OK.
    ASSERT_EQ(Send(application ? "AE\r\n" : "DE\r\n", 1s), "\x81\r\n*\r\nOK\r\n");
    if (step == 'a' || step == 'd') continue;
    ASSERT_EQ(Send(application ? "AP\r\n" : "DP\r\n"), "OK\r\n");
    ASSERT_EQ(Send(kFrame), "OK\r\n");
    // The end byte is checked for the application and only acknowledged for data.
    ASSERT_EQ(Send(Bytes{0x00}, 1s), application ? "Checksum OK\r\n" : "OK\r\n");
  }
  EXPECT_EQ(Send("RS\r\n"), "OK\r\n");
  EXPECT_EQ(sim_->ResetsSent(), 1);
  EXPECT_EQ(sim_->CurrentMode(), c.after);
  if (c.after == Mode::Application) {
    EXPECT_EQ(Send("IID\r\n"), c.id + "\r\n");
    EXPECT_EQ(Send("$PID\r\n"), c.chemistry + "\r\n");
  } else {
    EXPECT_EQ(Send("\r\n"), "Ready\r\n");
  }
}

// The identity follows whether the application was programmed and the chemistry whether the data
// was. Erasing the data only gives chemistry 0; erasing the application only leaves nothing to
// start.
INSTANTIATE_TEST_SUITE_P(
    Areas, ResetTest,
    ::testing::Values(ResetCase{"Both", "AD", "QV/5713 2.24", "37", Mode::Application},
                      ResetCase{"Nothing", "", "QV/5713 2.10", "36", Mode::Application},
                      ResetCase{"ApplicationOnly", "A", "QV/5713 2.24", "36", Mode::Application},
                      ResetCase{"DataOnly", "D", "QV/5713 2.10", "37", Mode::Application},
                      ResetCase{"DataErasedOnly", "Ad", "QV/5713 2.24", "0", Mode::Application},
                      // Nothing to start: the loader stays.
                      ResetCase{"ApplicationErasedOnly", "a", "", "", Mode::Loader}),
    [](const auto& p) { return std::string(p.param.name); });

// Upgrades both areas from the loader with kFrame, then resets. The restart options of the
// instrument decide what follows.
class RestartTest : public InstrumentTest {
 protected:
  void UpgradeBothAndReset(InstrumentOptions options) {
    options.startInLoader = true;
    options.eraseSteps = 1;
    Make(std::move(options));
    for (const bool application : {true, false}) {
      ASSERT_EQ(Send(application ? "AE\r\n" : "DE\r\n", 1s), "\x81\r\n*\r\nOK\r\n");
      ASSERT_EQ(Send(application ? "AP\r\n" : "DP\r\n"), "OK\r\n");
      ASSERT_EQ(Send(kFrame), "OK\r\n");
      ASSERT_EQ(Send(Bytes{0x00}, 1s), application ? "Checksum OK\r\n" : "OK\r\n");
    }
    ASSERT_EQ(Send("RS\r\n"), "OK\r\n");
  }
};

// With a 500 ms restart, bytes sent during the first 450 ms get no reply even later. After another
// 100 ms the new application answers as programmed.
TEST_F(RestartTest, WhatArrivesWhileRestartingIsLostThenTheNewSoftwareAnswers) {
  InstrumentOptions options;
  options.restart = 500ms;
  UpgradeBothAndReset(options);
  EXPECT_EQ(Send("\r\n", 400ms), "");
  EXPECT_EQ(Send("IID\r\n", 50ms), "");
  Run(100ms);
  EXPECT_EQ(Send("\r\n", 10ms), "?\r\n");
  EXPECT_EQ(Send("IID\r\n", 10ms), "QV/5713 2.24\r\n");
  EXPECT_EQ(Send("$PID\r\n", 10ms), "37\r\n");
}

// With keepOldVersion the reset succeeds, yet the old identity and chemistry are reported.
TEST_F(RestartTest, AnInstrumentThatKeepsItsOldVersionReportsItAfterTheReset) {
  InstrumentOptions options;
  options.keepOldVersion = true;
  UpgradeBothAndReset(options);
  EXPECT_EQ(Send("IID\r\n", 10ms), "QV/5713 2.10\r\n");
  EXPECT_EQ(Send("$PID\r\n", 10ms), "36\r\n");
}

// ---- "RS" against a count byte of 0x52 in data programming -----------------------------

TEST_F(InstrumentTest, ResetAfterTheDataEndByteIsRecognised) {
  // In data programming, RS right after the end byte is a reset and not a frame's count byte. The
  // new data then shows in $PID.
  Make();
  IntoProgramming("DP\r\n");
  Send(kFrame);
  ASSERT_EQ(Send(Bytes{0x00}), "OK\r\n");
  EXPECT_EQ(Send("RS\r\n"), "OK\r\n");
  EXPECT_EQ(sim_->ResetsSent(), 1);
  EXPECT_EQ(Send("$PID\r\n"), "37\r\n");
}

// Here RS comes straight after a frame's acknowledgement and is still a reset.
TEST_F(InstrumentTest, ResetAfterAFrameIsRecognisedWhenTheFileHadNoEndRecord) {
  Make();
  IntoProgramming("DP\r\n");
  ASSERT_EQ(Send(kFrame), "OK\r\n");
  EXPECT_EQ(Send("RS\r\n"), "OK\r\n");
  EXPECT_EQ(sim_->CurrentMode(), Mode::Application);
  // The transfer is over even without an end byte: its frames are handed out.
  EXPECT_EQ(sim_->TakeEndedImages(), std::vector<Area>{Area::Data});
}

// RS in pieces 500 ms apart: the pieces are joined before the line is judged.
TEST_F(InstrumentTest, ResetSentOneByteAtATimeIsRecognised) {
  Make();
  IntoProgramming("DP\r\n");
  std::string sent;
  for (char c : std::string("RS\r\n")) sent += Send(std::string(1, c), 500ms);
  EXPECT_EQ(sent, "OK\r\n");
}

// The end byte first puts the data transfer where RS would be a reset. Yet a write that is a
// whole, well-formed frame whose count is 0x52 is taken as a frame.
TEST_F(InstrumentTest, FrameWithCount0x52IsAFrameNotAReset) {
  Make();
  IntoProgramming("DP\r\n");
  ASSERT_EQ(Send(Bytes{0x00}), "OK\r\n");
  // 77 data bytes give count 77 + 5 = 82 = 0x52.
  const Bytes frame = Frame(0x00400000, Bytes(77, 0x5A));
  ASSERT_EQ(frame[0], 'R');
  EXPECT_EQ(Send(frame), "OK\r\n");
  EXPECT_EQ(sim_->Image(Area::Data).frames.back(), frame);
  EXPECT_EQ(sim_->ResetsSent(), 0);
}

// Count 0x52 with address 53 0D 0A 00 makes the frame open with the bytes of RS, CR and LF.
TEST_F(InstrumentTest, FrameWithCount0x52StartingLikeResetIsAFrameWhileProgrammingTheApplication) {
  Make();
  IntoProgramming("AP\r\n");
  // Address 53 0D 0A 00: "RS\r\n" as its first four bytes.
  const Bytes frame = Frame(0x530D0A00, Bytes(77, 0x00));
  EXPECT_EQ(Send(frame), "OK\r\n");
  EXPECT_EQ(sim_->ResetsSent(), 0);
}

// ---- Faults ---------------------------------------------------------------------------

class FaultTest : public InstrumentTest {
 protected:
  // Hides the base Make with a version that always starts in the loader. A test that wants the
  // application must call InstrumentTest::Make.
  void Make(InstrumentOptions options) {
    options.startInLoader = true;
    InstrumentTest::Make(std::move(options));
  }
  // Sends n good frames, each answered by what it gets.
  std::vector<std::string> Frames(int n) {
    // Frame i holds 16 copies of i at address 0x10000 + 16 i, so frames 0, 1 and 2 are at 0x10000,
    // 0x10010 and 0x10020. Each gets a one-second settle, so a missing reply shows as an empty
    // string.
    std::vector<std::string> replies;
    for (int i = 0; i < n; ++i) {
      replies.push_back(Send(Frame(0x00010000 + 16 * i, Bytes(16, static_cast<std::uint8_t>(i))), 1s));
    }
    return replies;
  }
};

// Only the listed commands are refused. The instrument stays in the loader and an unlisted command
// is still accepted.
TEST_F(FaultTest, RefusedCommandsAreAnsweredFailed) {
  InstrumentOptions options;
  options.refused = {"AE", "DP", "RS"};
  Make(options);
  EXPECT_EQ(Send("AE\r\n", 1s), "Failed\r\n");
  EXPECT_EQ(Send("DP\r\n", 1s), "Failed\r\n");
  EXPECT_EQ(Send("RS\r\n", 1s), "Failed\r\n");
  EXPECT_EQ(sim_->CurrentMode(), Mode::Loader);
  EXPECT_EQ(Send("AP\r\n", 1s), "OK\r\n");
}

// The first two frames are answered, the third is not, and the instrument then stays silent even
// to an empty line.
TEST_F(FaultTest, SilentAfterFramesAnswersNothingMore) {
  InstrumentOptions options;
  options.silentAfterFrames = 2;
  Make(options);
  Send("AP\r\n");
  EXPECT_EQ(Frames(3), (std::vector<std::string>{"OK\r\n", "OK\r\n", ""}));
  EXPECT_EQ(Send("\r\n", 5s), "");
}

// After the first frame the instrument is still reading. The second frame is the last one counted,
// and from it on OK comes every 12 ms.
TEST_F(FaultTest, DeafAfterFramesAcknowledgesOnTimeWithoutReading) {
  InstrumentOptions options;
  options.deafAfterFrames = 1;
  options.deafAckEvery = 12ms;
  Make(options);
  Send("AP\r\n");
  EXPECT_EQ(Frames(1)[0], "OK\r\n");
  EXPECT_TRUE(sim_->Reading());
  const int framesBefore = sim_->FramesReceived();
  // The next frame is the last one read; from then on "OK" comes every 12 ms, whatever
  // arrives.
  EXPECT_EQ(Send(Frame(0x00010010, Bytes(16, 1)), 30ms), "OK\r\nOK\r\nOK\r\n");
  EXPECT_FALSE(sim_->Reading());
  EXPECT_EQ(Send("RS\r\n", 24ms), "OK\r\nOK\r\n");
  EXPECT_EQ(sim_->FramesReceived(), framesBefore + 1);
}

// One frame is answered; the next gets no reply and leaves the instrument hung up.
TEST_F(FaultTest, CloseAfterFramesHangsUpAtTheNextFrame) {
  InstrumentOptions options;
  options.closeAfterFrames = 1;
  Make(options);
  Send("AP\r\n");
  EXPECT_EQ(Frames(1)[0], "OK\r\n");
  EXPECT_FALSE(sim_->HungUp());
  EXPECT_EQ(Frames(1)[0], "");
  EXPECT_TRUE(sim_->HungUp());
}

// After two acknowledged frames, the third gets the application's ? reply, and IID answers with
// the default identity.
TEST_F(FaultTest, RestartAfterFramesAnswersLikeAFreshApplication) {
  InstrumentOptions options;
  options.restartAfterFrames = 2;
  Make(options);
  Send("AP\r\n");
  EXPECT_EQ(Frames(3), (std::vector<std::string>{"OK\r\n", "OK\r\n", "?\r\n"}));
  EXPECT_EQ(Send("IID\r\n"), "QV/5713 2.10\r\n");
}

// Noise starts at the first frame with no count of frames waited. Each second brings about 11520
// bytes without a line feed, and host input does not stop it.
TEST_F(FaultTest, FloodSendsNoiseWithoutLineFeedsAndIgnoresTheHost) {
  InstrumentOptions options;
  options.floodAfterFrames = 0;
  Make(options);
  Send("AP\r\n");
  const std::string noise = Frames(1)[0];
  // One second at line speed is 11520 bytes; the noise keeps up with the line.
  EXPECT_GT(noise.size(), 11000u);
  EXPECT_LT(noise.size(), 12000u);
  EXPECT_EQ(noise.find('\n'), std::string::npos);
  const std::string more = Send("\r\n", 1s);
  EXPECT_GT(more.size(), 11000u);
  EXPECT_EQ(more.find('\n'), std::string::npos);
}

// Ready and its CR LF leave as seven handovers of one byte, kSplitGap apart, the first at the time
// of the write.
TEST_F(FaultTest, SplitRepliesLeaveOneByteAtATime) {
  InstrumentOptions options;
  options.split = true;
  Make(options);
  const TimePoint start = now_;
  EXPECT_EQ(Send("\r\n", 1s), "Ready\r\n");
  ASSERT_EQ(chunks_.size(), 7u);
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    EXPECT_EQ(chunks_[i].bytes.size(), 1u);
    EXPECT_EQ(chunks_[i].at, start + static_cast<int>(i) * kSplitGap);
  }
}

// The echo repeats what was received up to the CR ending the command, so "IID\r" comes back but
// not the LF. In the loader the empty line's CR LF is echoed.
TEST_F(FaultTest, EchoRepeatsTheCommandLineAheadOfTheAnswer) {
  InstrumentOptions options;
  options.echo = true;
  InstrumentTest::Make(options);
  EXPECT_EQ(Send("IID\r\n"), "IID\rQV/5713 2.10\r\n");
  Send("$LDR\r");
  EXPECT_EQ(Send("\r\n"), "\r\nReady\r\n");
  EXPECT_EQ(Send("AP\r\n"), "AP\r\nOK\r\n");
}

// Only the first frame's OK is doubled, and both copies leave in one handover.
TEST_F(FaultTest, DoubleOkAnswersTheFirstFrameTwiceInOneWrite) {
  InstrumentOptions options;
  options.doubleOk = true;
  Make(options);
  Send("AP\r\n");
  chunks_.clear();
  EXPECT_EQ(Frames(2), (std::vector<std::string>{"OK\r\nOK\r\n", "OK\r\n"}));
  EXPECT_EQ(chunks_.front().bytes, "OK\r\nOK\r\n");
}

// The acknowledgement of DP, of a frame and of the end byte each comes at 300 ms and not at 299
// ms.
TEST_F(FaultTest, AckDelayHoldsEveryAcknowledgementBack) {
  InstrumentOptions options;
  options.ackDelay = 300ms;
  Make(options);
  EXPECT_EQ(Send("DP\r\n", 299ms), "");
  EXPECT_EQ(Run(1ms), "OK\r\n");
  EXPECT_EQ(Send(kFrame, 299ms), "");
  EXPECT_EQ(Run(1ms), "OK\r\n");
  EXPECT_EQ(Send(Bytes{0x00}, 299ms), "");
  EXPECT_EQ(Run(1ms), "OK\r\n");
}

// Even thirty seconds after the application end byte there is no Checksum OK.
TEST_F(FaultTest, NoVerifyNeverAnswersTheApplicationEndByte) {
  InstrumentOptions options;
  options.noVerify = true;
  Make(options);
  Send("AP\r\n");
  Frames(1);
  EXPECT_EQ(Send(Bytes{0x00}, 30s), "");
}

// ---- Line speed ------------------------------------------------------------------------

TEST_F(InstrumentTest, PacedRepliesLeaveOneByteTimeApart) {
  // With pace on, received and sent bytes each take kByteTime on the line.
  InstrumentOptions options;
  options.pace = true;
  Make(options);
  const TimePoint start = now_;
  // "IID\r" is in four byte times after the host wrote it; the answer starts with the CR,
  // and its first byte is in one byte time later.
  EXPECT_EQ(Send("IID\r\n", 10ms), "QV/5713 2.10\r\n");
  ASSERT_EQ(chunks_.size(), 14u);
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    EXPECT_EQ(chunks_[i].at, start + static_cast<int>(5 + i) * kByteTime) << "byte " << i;
  }
}

// Pace and fifo together give one handover, 4 + 14 byte times after the write.
TEST_F(InstrumentTest, FifoHandsOverEachReplyWholeWhenItsLastByteIsIn) {
  InstrumentOptions options;
  options.pace = true;
  options.fifo = true;
  Make(options);
  const TimePoint start = now_;
  EXPECT_EQ(Send("IID\r\n", 10ms), "QV/5713 2.10\r\n");
  ASSERT_EQ(chunks_.size(), 1u);
  EXPECT_EQ(chunks_[0].at, start + (4 + 14) * kByteTime);
}

// A 250-byte data frame is 255 bytes on the line. The OK's first byte comes one byte time after
// the frame's last byte is in.
TEST_F(InstrumentTest, PacedFrameIsAcknowledgedOnlyAfterItsLineTime) {
  InstrumentOptions options;
  options.pace = true;
  Make(options);
  IntoProgramming("AP\r\n");
  chunks_.clear();
  const TimePoint start = now_;
  const Bytes frame = Frame(0x00010000, Bytes(250, 0xA5));
  EXPECT_EQ(Send(frame, 30ms), "OK\r\n");
  EXPECT_EQ(chunks_.front().at, start + static_cast<int>(frame.size() + 1) * kByteTime);
}

// A paced frame's first byte is in one byte time after the host wrote it; the host's
// turnaround still ends at the write.
TEST_F(InstrumentTest, PacedTurnaroundEndsWhenTheHostWritesTheFrame) {
  // The turnaround runs from the handover of the ack to the host's next write. Pacing of the
  // frame's own bytes is not counted, so it is exactly 137 us here.
  InstrumentOptions options;
  options.pace = true;
  options.startInLoader = true;
  Make(options);
  ASSERT_EQ(Send("AP\r\n", 10ms), "OK\r\n");
  ASSERT_EQ(Send(kFrame, 10ms), "OK\r\n");
  const TimePoint ackIn = chunks_.back().at;
  Run(137us);
  const TimePoint written = now_;
  ASSERT_EQ(Send(Frame(0x00010004, {5}), 10ms), "OK\r\n");
  EXPECT_EQ(sim_->Turnarounds(), std::vector<std::chrono::microseconds>{
                                     std::chrono::duration_cast<std::chrono::microseconds>(
                                         written - ackIn)});
}

// ---- Statistics ----------------------------------------------------------------------------

TEST_F(InstrumentTest, StatisticsMeasureTheHostsTurnaroundAndTheApplicationTransfer) {
  // Turnarounds start at a frame's acknowledgement. The OK to AP starts none, so two turnarounds
  // come from three transfers.
  InstrumentOptions options;
  options.startInLoader = true;
  Make(options);
  const TimePoint programStart = now_;
  Send("AP\r\n");
  Run(250us);
  Send(kFrame);
  // Moves the start of the next turnaround to 260 us. The frame at 760 us then gives 500 us, and
  // the end byte at 1760 us gives 1000 us.
  sim_->NoteWritten(now_ + 10us);  // the write finished a little later than it was taken
  Run(510us);
  Send(Frame(0x00010004, {5}));
  Run(1ms);
  Send(Bytes{0x00}, 200ms);

  EXPECT_EQ(sim_->Turnarounds(), (std::vector<std::chrono::microseconds>{500us, 1000us}));
  // The application time spans from AP to after the 200 ms check of the end byte.
  const auto total = std::chrono::duration_cast<std::chrono::microseconds>(now_ - programStart);
  EXPECT_EQ(sim_->ApplicationTimes(), std::vector<std::chrono::microseconds>{total});
  EXPECT_EQ(FormatStats(*sim_), "500\n1000\ntotal " + std::to_string(total.count()) + "\n");
}

// ---- Whole images -------------------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
  // Splits at LF and puts an LF back on each line, a last line without one included.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

// Streams one generated sample image per area line by line. The stored image must give back the S3
// lines and the sent frames exactly.
TEST_F(InstrumentTest, ImagesStreamedRecordByRecordComeBackByteForByte) {
  Make();
  Send("$LDR\r");
  for (const mkimage::Kind kind : {mkimage::Kind::Application, mkimage::Kind::Data}) {
    mkimage::SampleRecipe recipe;
    recipe.kind = kind;
    recipe.size = 1000;
    recipe.recordBytes = 37;
    recipe.sections = 3;
    const bool application = kind == mkimage::Kind::Application;
    ASSERT_EQ(Send(application ? "AP\r\n" : "DP\r\n"), "OK\r\n");
    std::string s3Lines;
    std::string frames;
    for (const std::string& line : Lines(mkimage::MakeImage(recipe))) {
      // S0 lines are skipped. S3 lines become frames, and every other line is sent as the end byte
      // 0x00.
      if (line.starts_with("S0")) continue;
      const Bytes frame =
          line.starts_with("S3") ? FromHex(line.substr(2, line.size() - 4)) : Bytes{0x00};
      if (line.starts_with("S3")) s3Lines += line;
      frames += Text(frame);
      const std::string reply = Send(frame, 1s);
      // The application's end byte is verified; every other record, and the data's end byte, gets
      // OK.
      ASSERT_EQ(reply, application && frame == Bytes{0x00} ? "Checksum OK\r\n" : "OK\r\n");
    }
    const ReceivedImage& image = sim_->Image(application ? Area::Application : Area::Data);
    EXPECT_EQ(S3FileContent(image), s3Lines);
    EXPECT_EQ(FramesFileContent(image), frames);
  }
  // After both areas are written, the reset brings up the identity of the new application.
  EXPECT_EQ(Send("RS\r\n"), "OK\r\n");
  EXPECT_EQ(Send("IID\r\n"), "QV/5713 2.24\r\n");
}

}  // namespace
}  // namespace qv::sim
