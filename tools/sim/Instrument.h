// The QV/5713 as the upgrade utility sees it from the other end of the serial line: its
// application (identification commands), its loader (erase, program, reset) and the faults
// a test may ask for. Pure: it is fed received bytes with the time they were read and
// hands back the bytes it sends with the time each may leave; it never touches a clock,
// a file or a descriptor, so tests drive it with a fake clock. Single-threaded.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::sim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// One character on the line at 115200 baud: start bit, eight data bits, stop bit.
inline constexpr std::chrono::nanoseconds kByteTime{86806};
// Gap between the bytes of a reply when replies are split.
inline constexpr std::chrono::milliseconds kSplitGap{3};

struct InstrumentOptions {
  std::string id = "QV/5713 2.10";
  int chemistry = 36;
  // What the application reports after a reset once the matching image arrived whole.
  std::string newId = "QV/5713 2.24";
  int newChemistry = 37;
  bool startInLoader = false;
  // After the reset's "OK" the instrument restarts: for this long it reads nothing (what
  // arrives is lost), then its application answers.
  std::chrono::milliseconds restart{0};
  // Tick lines of a full erase (0 to 127) and the time each erase step takes.
  int eraseSteps = 10;
  std::chrono::milliseconds tick{20};
  // The loader's check of the application image between its end byte and "Checksum OK".
  std::chrono::milliseconds verify{200};
  // Both directions at line speed: one byte per kByteTime, each byte reaching the host
  // on its own as soon as it is in.
  bool pace = false;
  // With pace: each reply reaches the host in one piece once its last byte is in, as a
  // receive FIFO or a USB adapter delivers it. The last byte comes at the same time.
  bool fifo = false;
  // A record frame whose next byte is this late is given up; the loader then listens for
  // commands again. Far beyond any reply window of the host.
  std::chrono::milliseconds frameAbandon{2000};

  // ---- Faults -----------------------------------------------------------------------
  // Loader commands ("AE", "DE", "AP", "DP", "RS") answered "Failed\r\n".
  std::set<std::string> refused;
  std::optional<int> silentAfterFrames;
  std::optional<int> closeAfterFrames;
  std::optional<int> restartAfterFrames;
  std::optional<int> floodAfterFrames;
  // After this many frames the instrument no longer looks at what it receives and answers
  // "OK" every deafAckEvery all the same, while the driver takes bytes off the line at line
  // speed only: the host's output backs up while acknowledgements keep coming.
  std::optional<int> deafAfterFrames;
  std::chrono::milliseconds deafAckEvery{12};
  bool split = false;
  bool echo = false;
  bool doubleOk = false;
  bool noVerify = false;
  // After the reset the application reports the identification and chemistry set it had
  // before, whatever was programmed.
  bool keepOldVersion = false;
  std::chrono::milliseconds ackDelay{0};
  // Seed of the flood's noise.
  std::uint64_t seed = 5713;
};

enum class Mode { Application, Loader, ProgrammingApplication, ProgrammingData };
enum class Area { Application, Data };

std::string_view ModeName(Mode mode);
// Bytes quoted for a trace: CR and LF as \r and \n, other unprintable bytes as \xNN.
std::string Printable(std::string_view bytes);

// Record frames and end bytes (a frame of the one byte 0x00) in the order they arrived
// since the programming command of the area.
struct ReceivedImage {
  std::vector<std::vector<std::uint8_t>> frames;
};

// The frames back to back, end bytes included: what crossed the line after "OK" to AP/DP.
std::string FramesFileContent(const ReceivedImage& image);
// Each record frame as the S3 line it came from ("S3", upper-case hex, CR LF); end bytes
// have no S3 line and are left out, so the result equals the S3 lines of the source file.
std::string S3FileContent(const ReceivedImage& image);

class Instrument {
 public:
  Instrument(InstrumentOptions options, TimePoint start);

  // Called with each noteworthy step of the exchange, for a human-readable trace.
  using Trace = std::function<void(TimePoint when, std::string_view what)>;
  void SetTrace(Trace trace) { trace_ = std::move(trace); }

  // Bytes read from the line at now. They are queued and handled in order as the instrument
  // gets to them: not while it is still sending a reply, erasing or verifying.
  void Receive(std::span<const std::uint8_t> bytes, TimePoint now);
  // Handles whatever has become due up to now. Receive calls it too.
  void Advance(TimePoint now);
  // Removes and returns the bytes whose time to leave has come, in order.
  std::vector<std::uint8_t> TakeDue(TimePoint now);
  // Every byte taken so far has left at when. Optional; it sharpens the time stamps of
  // the statistics, which otherwise use the time of TakeDue.
  void NoteWritten(TimePoint when);
  // When the next byte may leave; nothing when nothing waits to be sent.
  std::optional<TimePoint> NextOutputTime() const;
  // The next moment at which Advance has work other than sending; nothing if none.
  std::optional<TimePoint> NextTimer() const;

  Mode CurrentMode() const { return mode_; }
  // The line has been pulled (fault "close after frames"); nothing more happens.
  bool HungUp() const { return hungUp_; }
  // Whether received bytes are looked at; false once deaf (deafAfterFrames).
  bool Reading() const { return !deaf_; }
  // Reset acknowledgements that have been taken for sending.
  int ResetsSent() const { return resetsSent_; }
  // Record frames received whole (end bytes not counted), over the life of the instrument.
  int FramesReceived() const { return framesReceived_; }
  const ReceivedImage& Image(Area area) const;
  // The areas whose image ended (end byte, or the reset that closes a data transfer) since
  // the last call, in order.
  std::vector<Area> TakeEndedImages();

  // From the last byte of each "OK\r\n" to a record frame or data end byte leaving, to the
  // first byte of the next frame or end byte arriving.
  const std::vector<std::chrono::microseconds>& Turnarounds() const { return turnarounds_; }
  // From "AP\r\n" received to the last byte of "Checksum OK\r\n" leaving, one per image.
  const std::vector<std::chrono::microseconds>& ApplicationTimes() const {
    return applicationTimes_;
  }

 private:
  enum class Tag : std::uint8_t { None, RecordAck, ChecksumOk, ResetOk };
  enum class AreaState : std::uint8_t { Original, Erased, Programmed };
  struct OutByte {
    TimePoint at;
    std::uint8_t byte;
    Tag tag;
  };
  struct InByte {
    TimePoint at;
    std::uint8_t byte;
  };

  void Handle(std::uint8_t byte, TimePoint at, TimePoint t);
  void ApplicationByte(std::uint8_t byte, TimePoint t);
  void LoaderByte(std::uint8_t byte, TimePoint t);
  void ProgrammingByte(std::uint8_t byte, TimePoint at, TimePoint t);
  void ApplicationCommand(const std::string& command, TimePoint t);
  void LoaderCommand(const std::string& command, TimePoint t);
  void Erase(Area area, TimePoint t);
  void StartProgramming(Area area, TimePoint t);
  void Reset(TimePoint t);
  void EndByte(TimePoint t);
  void Frame(TimePoint t);
  void AbandonFrame(TimePoint t);
  void RecordTurnaround();
  void Send(std::string_view bytes, TimePoint at, Tag tag = Tag::None);
  void Flood(TimePoint now);
  void AckDeaf(TimePoint now);
  void Log(TimePoint when, const std::string& what) const;

  InstrumentOptions options_;
  Trace trace_;

  Mode mode_;
  std::string currentId_;
  int currentChemistry_;
  AreaState applicationArea_ = AreaState::Original;
  AreaState dataArea_ = AreaState::Original;
  ReceivedImage application_;
  ReceivedImage data_;
  std::vector<Area> endedImages_;

  std::deque<InByte> input_;
  TimePoint lastArrival_;
  // Received bytes wait while the instrument is busy sending, erasing or verifying.
  TimePoint busyUntil_;
  // Bytes handled before this are lost: the instrument is restarting.
  TimePoint restartingUntil_;
  std::string line_;
  std::vector<std::uint8_t> frame_;
  TimePoint frameStart_;
  TimePoint frameLastByte_;
  int framesInImage_ = 0;
  int framesReceived_ = 0;

  std::deque<OutByte> output_;
  TimePoint lastOut_;

  bool silent_ = false;
  bool flooding_ = false;
  bool deaf_ = false;
  TimePoint nextDeafAck_;
  bool hungUp_ = false;
  std::uint64_t noise_;
  int resetsSent_ = 0;

  // Statistics.
  std::optional<TimePoint> ackLeft_;
  bool ackLeftFinal_ = false;
  std::optional<TimePoint> programApplicationAt_;
  bool checksumOkUnwritten_ = false;
  std::vector<std::chrono::microseconds> turnarounds_;
  std::vector<std::chrono::microseconds> applicationTimes_;
};

// The statistics file: one line per acknowledged record with its turnaround in
// microseconds, then "total <microseconds>" for each application image from "AP" to
// "Checksum OK".
std::string FormatStats(const Instrument& instrument);

}  // namespace qv::sim
