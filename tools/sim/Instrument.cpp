#include "Instrument.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "SplitMix64.h"
#include "upgrade/Protocol.h"

namespace qv::sim {

namespace protocol = qv::protocol;
using std::chrono::duration_cast;
using std::chrono::microseconds;

namespace {

// The application's answer to a command it does not know; also its answer to an empty line.
constexpr std::string_view kUnknownCommand = "?\r\n";
// A command line longer than this is no command of the instrument; the rest is dropped.
constexpr std::size_t kMaxLine = 256;
// The flood goes out in chunks at line speed; this much of it is kept scheduled ahead.
constexpr int kFloodChunk = 64;
constexpr std::chrono::milliseconds kFloodAhead{10};
// Unsent noise the instrument keeps; beyond it the flood waits for the host to read.
constexpr std::size_t kFloodBacklog = 4096;
// Frames whose head is quoted in the trace.
constexpr std::size_t kTraceHead = 8;

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

bool ChecksumGood(const std::vector<std::uint8_t>& frame) {
  const std::size_t count = frame[0];
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += frame[i];
  return static_cast<std::uint8_t>(~sum) == frame[count];
}

bool IsLoaderCommand(std::string_view command) {
  return command == "AE" || command == "DE" || command == "AP" || command == "DP" ||
         command == "RS";
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return '"' + text + '"';
}

std::string_view ModeName(Mode mode) {
  switch (mode) {
    case Mode::Application: return "application";
    case Mode::Loader: return "loader";
    case Mode::ProgrammingApplication: return "programming application";
    case Mode::ProgrammingData: return "programming data";
  }
  return "?";
}

std::string FramesFileContent(const ReceivedImage& image) {
  std::string bytes;
  for (const auto& frame : image.frames) bytes.append(frame.begin(), frame.end());
  return bytes;
}

std::string S3FileContent(const ReceivedImage& image) {
  std::string text;
  for (const auto& frame : image.frames) {
    if (frame.size() == 1 && frame[0] == protocol::kEndByte) continue;
    text += "S3" + Hex(frame) + "\r\n";
  }
  return text;
}

std::string FormatStats(const Instrument& instrument) {
  std::string text;
  for (microseconds t : instrument.Turnarounds()) text += std::to_string(t.count()) + '\n';
  for (microseconds t : instrument.ApplicationTimes()) {
    text += "total " + std::to_string(t.count()) + '\n';
  }
  return text;
}

Instrument::Instrument(InstrumentOptions options, TimePoint start)
    : options_(std::move(options)),
      mode_(options_.startInLoader ? Mode::Loader : Mode::Application),
      currentId_(options_.id),
      currentChemistry_(options_.chemistry),
      lastArrival_(TimePoint::min()),
      busyUntil_(start),
      restartingUntil_(start),
      lastOut_(TimePoint::min()),
      noise_(options_.seed) {
  options_.eraseSteps = std::clamp(options_.eraseSteps, 0, 127);
}

const ReceivedImage& Instrument::Image(Area area) const {
  return area == Area::Application ? application_ : data_;
}

std::vector<Area> Instrument::TakeEndedImages() { return std::exchange(endedImages_, {}); }

void Instrument::Log(TimePoint when, const std::string& what) const {
  if (trace_) trace_(when, what);
}

void Instrument::Receive(std::span<const std::uint8_t> bytes, TimePoint now) {
  if (hungUp_) return;
  for (std::uint8_t b : bytes) {
    TimePoint at = now;
    // At line speed a byte is complete one byte time after it went onto the wire, which is
    // when the host wrote it or when the byte ahead of it was complete, whichever is later;
    // the pseudo-terminal hands over whole writes at once.
    if (options_.pace) at = std::max(now, lastArrival_) + kByteTime;
    lastArrival_ = at;
    input_.push_back({at, b});
  }
  Advance(now);
}

void Instrument::Advance(TimePoint now) {
  if (hungUp_) return;
  for (;;) {
    std::optional<TimePoint> abandonAt;
    if (!frame_.empty()) abandonAt = frameLastByte_ + options_.frameAbandon;
    if (!input_.empty()) {
      const InByte in = input_.front();
      if (abandonAt && *abandonAt <= in.at && *abandonAt <= now) {
        AbandonFrame(*abandonAt);
        continue;
      }
      // Like the real loader, which reads its UART only between its own jobs: what
      // arrives while it sends, erases or verifies waits in the receive queue.
      const TimePoint t = std::max(in.at, busyUntil_);
      if (t > now) break;
      input_.pop_front();
      if (t < restartingUntil_) continue;
      if (!silent_ && !flooding_ && !deaf_) Handle(in.byte, in.at, t);
      if (hungUp_) return;
      continue;
    }
    if (abandonAt && *abandonAt <= now) AbandonFrame(*abandonAt);
    break;
  }
  if (flooding_) Flood(now);
  if (deaf_) AckDeaf(now);
}

std::vector<std::uint8_t> Instrument::TakeDue(TimePoint now) {
  std::vector<std::uint8_t> bytes;
  while (!output_.empty() && output_.front().at <= now) {
    const OutByte out = output_.front();
    output_.pop_front();
    bytes.push_back(out.byte);
    switch (out.tag) {
      case Tag::None: break;
      case Tag::RecordAck:
        ackLeft_ = now;
        ackLeftFinal_ = false;
        break;
      case Tag::ChecksumOk:
        if (programApplicationAt_) {
          applicationTimes_.push_back(duration_cast<microseconds>(now - *programApplicationAt_));
          checksumOkUnwritten_ = true;
        }
        break;
      case Tag::ResetOk: ++resetsSent_; break;
    }
  }
  return bytes;
}

void Instrument::NoteWritten(TimePoint when) {
  // A deaf instrument's answers are spaced from when each actually left.
  if (deaf_) nextDeafAck_ = std::max(nextDeafAck_, when + options_.deafAckEvery);
  if (ackLeft_ && !ackLeftFinal_) {
    ackLeft_ = when;
    ackLeftFinal_ = true;
  }
  if (checksumOkUnwritten_) {
    applicationTimes_.back() = duration_cast<microseconds>(when - *programApplicationAt_);
    checksumOkUnwritten_ = false;
  }
}

std::optional<TimePoint> Instrument::NextOutputTime() const {
  if (output_.empty()) return std::nullopt;
  return output_.front().at;
}

std::optional<TimePoint> Instrument::NextTimer() const {
  if (hungUp_) return std::nullopt;
  std::optional<TimePoint> next;
  auto consider = [&next](TimePoint t) {
    if (!next || t < *next) next = t;
  };
  if (!input_.empty()) consider(std::max(input_.front().at, busyUntil_));
  if (!frame_.empty()) consider(frameLastByte_ + options_.frameAbandon);
  if (flooding_ && output_.size() < kFloodBacklog) consider(lastOut_ - kFloodAhead / 2);
  if (deaf_) consider(nextDeafAck_);
  return next;
}

void Instrument::Send(std::string_view bytes, TimePoint at, Tag tag) {
  TimePoint when = std::max(at, lastOut_);
  const std::size_t first = output_.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Paced, a byte reaches the host one byte time after the one ahead of it, or after
    // the instrument started sending.
    if (options_.pace) when = std::max(when, lastOut_) + kByteTime;
    if (options_.split && i > 0) when = std::max(when, lastOut_ + kSplitGap);
    const Tag byteTag = i + 1 == bytes.size() ? tag : Tag::None;
    output_.push_back({when, static_cast<std::uint8_t>(bytes[i]), byteTag});
    lastOut_ = when;
  }
  // A receive FIFO or a USB adapter hands the host a short reply in one piece, once its
  // last byte is in.
  if (options_.pace && options_.fifo) {
    for (std::size_t i = first; i < output_.size(); ++i) output_[i].at = lastOut_;
  }
  busyUntil_ = std::max(busyUntil_, lastOut_);
  if (tag == Tag::RecordAck) ackLeft_.reset();
}

// One "OK" at a time: two back to back would reach the host as one reply it cannot take
// for an acknowledgement.
void Instrument::AckDeaf(TimePoint now) {
  if (nextDeafAck_ > now || !output_.empty()) return;
  Send(protocol::kOk, now, Tag::RecordAck);
  nextDeafAck_ = now + options_.deafAckEvery;
}

void Instrument::Flood(TimePoint now) {
  while (output_.size() < kFloodBacklog && lastOut_ < now + kFloodAhead) {
    const TimePoint at = std::max(now, lastOut_ + kByteTime * kFloodChunk);
    for (int i = 0; i < kFloodChunk; ++i) {
      auto b = static_cast<std::uint8_t>(tools::SplitMix64(noise_));
      if (b == '\n') b = 0x8A;
      output_.push_back({at, b, Tag::None});
    }
    lastOut_ = at;
  }
}

void Instrument::Handle(std::uint8_t byte, TimePoint at, TimePoint t) {
  switch (mode_) {
    case Mode::Application: ApplicationByte(byte, t); break;
    case Mode::Loader: LoaderByte(byte, t); break;
    case Mode::ProgrammingApplication:
    case Mode::ProgrammingData: ProgrammingByte(byte, at, t); break;
  }
}

// The application's parser acts on CR and drops LF, so "IID\r\n" is answered at the CR
// and its LF vanishes; "$LDR\r" therefore needs no LF.
void Instrument::ApplicationByte(std::uint8_t byte, TimePoint t) {
  if (byte == '\r') {
    std::string command = std::exchange(line_, {});
    if (options_.echo) Send(command + '\r', t);
    ApplicationCommand(command, t);
  } else if (byte != '\n' && line_.size() < kMaxLine) {
    line_ += static_cast<char>(byte);
  }
}

void Instrument::ApplicationCommand(const std::string& command, TimePoint t) {
  Log(t, "application command " + Printable(command));
  if (command == "IID") {
    Send(currentId_ + "\r\n", t);
  } else if (command == "$PID") {
    Send(std::to_string(currentChemistry_) + "\r\n", t);
  } else if (command == "$LDR") {
    mode_ = Mode::Loader;
    Log(t, "switched to the loader");
  } else {
    Send(kUnknownCommand, t);
  }
}

// The loader reads whole lines up to LF; a CR ahead of the LF is not part of the command.
void Instrument::LoaderByte(std::uint8_t byte, TimePoint t) {
  if (line_.size() < kMaxLine) line_ += static_cast<char>(byte);
  if (byte != '\n') return;
  std::string raw = std::exchange(line_, {});
  std::string command = raw.substr(0, raw.size() - 1);
  if (!command.empty() && command.back() == '\r') command.pop_back();
  if (options_.echo) Send(raw, t);
  LoaderCommand(command, t);
}

void Instrument::LoaderCommand(const std::string& command, TimePoint t) {
  Log(t, "loader command " + Printable(command));
  if (IsLoaderCommand(command) && options_.refused.contains(command)) {
    Send(protocol::kFailed, t);
  } else if (command.empty()) {
    Send(protocol::kLoaderReady, t);
  } else if (command == "AE") {
    Erase(Area::Application, t);
  } else if (command == "DE") {
    Erase(Area::Data, t);
  } else if (command == "AP") {
    StartProgramming(Area::Application, t);
  } else if (command == "DP") {
    StartProgramming(Area::Data, t);
  } else if (command == "RS") {
    Reset(t);
  } else {
    Send(kUnknownCommand, t);
  }
}

void Instrument::Erase(Area area, TimePoint t) {
  (area == Area::Application ? applicationArea_ : dataArea_) = AreaState::Erased;
  const int steps = options_.eraseSteps;
  // The step count rides in the low seven bits; the top bit keeps a count of 10 from being
  // a line feed that would end the line by itself.
  const char stepLine[] = {static_cast<char>(0x80 | steps), '\r', '\n'};
  Send(std::string_view(stepLine, sizeof stepLine), t);
  for (int k = 1; k <= steps; ++k) Send(protocol::kTick, t + k * options_.tick);
  Send(protocol::kOk, t + steps * options_.tick);
}

void Instrument::StartProgramming(Area area, TimePoint t) {
  ReceivedImage& image = area == Area::Application ? application_ : data_;
  image.frames.clear();
  frame_.clear();
  framesInImage_ = 0;
  mode_ = area == Area::Application ? Mode::ProgrammingApplication : Mode::ProgrammingData;
  if (area == Area::Application) programApplicationAt_ = t;
  Send(protocol::kOk, t + options_.ackDelay);
  // Only acknowledgements of records count towards the turnaround, not that of AP/DP.
  ackLeft_.reset();
}

void Instrument::Reset(TimePoint t) {
  Send(protocol::kOk, t, Tag::ResetOk);
  ackLeft_.reset();
  line_.clear();
  frame_.clear();
  const bool fresh = !options_.keepOldVersion;
  currentId_ = applicationArea_ == AreaState::Programmed && fresh ? options_.newId : options_.id;
  switch (dataArea_) {
    case AreaState::Original: currentChemistry_ = options_.chemistry; break;
    case AreaState::Erased: currentChemistry_ = fresh ? 0 : options_.chemistry; break;
    case AreaState::Programmed: currentChemistry_ = fresh ? options_.newChemistry : options_.chemistry; break;
  }
  // The restart begins once the "OK" has left.
  restartingUntil_ = lastOut_ + options_.restart;
  // With its application area erased and not written whole there is nothing to start:
  // the instrument comes up in its loader again.
  mode_ = applicationArea_ == AreaState::Erased ? Mode::Loader : Mode::Application;
  Log(t, "reset into the " + std::string(ModeName(mode_)));
}

// In data programming the host may follow any "OK" with "RS\r\n": after the file's last
// record, be that an end byte, a frame, or nothing but the "DP". But 'R' (0x52) is also a
// valid count byte. At a record boundary the loader therefore holds an 'R' and takes it as
// the reset only when the next three bytes are exactly 'S', CR, LF; any other byte makes
// the held bytes the head of a frame of count 0x52. The one frame this would misread has
// the count 0x52 and an address starting 53 0D 0A, above 0x530D0A00, far beyond both
// areas of this instrument, so no image of it can produce one. Waiting for a quiet line
// instead would not do: the host may leave gaps of any length inside a frame.
//
// A host gives up on a transfer when an acknowledgement is 1000 ms late, and it sends each
// frame as soon as the acknowledgement before it has arrived. So a byte at a record boundary
// that comes more than that after the loader's last reply cannot start a frame: the host has
// ended the transfer (Cancel, a time-out) and begins anew with a command line.
void Instrument::ProgrammingByte(std::uint8_t byte, TimePoint at, TimePoint t) {
  if (frame_.empty() && at > lastOut_ + protocol::kRecordWindow) {
    Log(t, "transfer given up by the host; back to commands");
    mode_ = Mode::Loader;
    LoaderByte(byte, t);
    return;
  }
  if (frame_.empty()) frameStart_ = at;
  frame_.push_back(byte);
  frameLastByte_ = at;

  constexpr std::string_view reset = protocol::kReset;
  if (mode_ == Mode::ProgrammingData && frame_[0] == reset[0] && frame_.size() <= reset.size() &&
      std::equal(frame_.begin(), frame_.end(), reset.begin())) {
    if (frame_.size() < reset.size()) return;
    frame_.clear();
    // The data image ends with the transfer, whether or not an end byte came last.
    endedImages_.push_back(Area::Data);
    mode_ = Mode::Loader;
    if (options_.echo) Send(reset, t);
    LoaderCommand("RS", t);
    return;
  }
  if (frame_[0] == protocol::kEndByte) {
    frame_.clear();
    EndByte(t);
    return;
  }
  if (frame_.size() < std::size_t{frame_[0]} + 1) return;
  Frame(t);
}

void Instrument::RecordTurnaround() {
  if (!ackLeft_) return;
  // Paced, the frame's first byte counts as arrived one byte time after the host wrote it
  // onto the idle line; the turnaround ends when the host wrote it.
  const TimePoint written = frameStart_ - (options_.pace ? kByteTime : Clock::duration::zero());
  turnarounds_.push_back(duration_cast<microseconds>(written - *ackLeft_));
  ackLeft_.reset();
}

void Instrument::EndByte(TimePoint t) {
  RecordTurnaround();
  const std::vector<std::uint8_t> endByte{protocol::kEndByte};
  if (mode_ == Mode::ProgrammingApplication) {
    application_.frames.push_back(endByte);
    applicationArea_ = AreaState::Programmed;
    endedImages_.push_back(Area::Application);
    mode_ = Mode::Loader;
    Log(t, "application image ended after " + std::to_string(framesInImage_) + " frames");
    if (options_.noVerify) {
      Log(t, "never answers the end byte (fault)");
      return;
    }
    Send(protocol::kChecksumOk, t + options_.verify, Tag::ChecksumOk);
  } else {
    data_.frames.push_back(endByte);
    dataArea_ = AreaState::Programmed;
    endedImages_.push_back(Area::Data);
    Log(t, "data section ended after " + std::to_string(framesInImage_) + " frames");
    Send(protocol::kOk, t + options_.ackDelay, Tag::RecordAck);
  }
}

void Instrument::Frame(TimePoint t) {
  std::vector<std::uint8_t> frame = std::exchange(frame_, {});
  const int n = ++framesReceived_;
  ++framesInImage_;
  RecordTurnaround();
  const std::size_t head = std::min(frame.size(), kTraceHead);
  Log(t, "frame " + std::to_string(n) + ": " + Hex(std::span(frame).first(head)) +
             (head < frame.size() ? "..." : ""));

  if (options_.closeAfterFrames && n > *options_.closeAfterFrames) {
    hungUp_ = true;
    input_.clear();
    output_.clear();
    Log(t, "line pulled (fault)");
    return;
  }
  if (options_.silentAfterFrames && n > *options_.silentAfterFrames) {
    silent_ = true;
    Log(t, "falls silent (fault)");
    return;
  }
  if (options_.floodAfterFrames && n > *options_.floodAfterFrames) {
    flooding_ = true;
    Log(t, "floods the line (fault)");
    Flood(t);
    return;
  }
  if (options_.deafAfterFrames && n > *options_.deafAfterFrames) {
    deaf_ = true;
    nextDeafAck_ = t;
    Log(t, "stops reading the line and acknowledges all the same (fault)");
    AckDeaf(t);
    return;
  }
  if (frame[0] < 5 || !ChecksumGood(frame)) {
    Log(t, "frame rejected");
    Send(protocol::kFailed, t);
    mode_ = Mode::Loader;
    return;
  }
  (mode_ == Mode::ProgrammingApplication ? application_ : data_).frames.push_back(frame);
  if (options_.restartAfterFrames && n == *options_.restartAfterFrames + 1) {
    Log(t, "starts over (fault)");
    Send(protocol::kApplicationPrompt, t);
    mode_ = Mode::Application;
    return;
  }
  const bool twice = options_.doubleOk && framesInImage_ == 1;
  Send(twice ? "OK\r\nOK\r\n" : protocol::kOk, t + options_.ackDelay, Tag::RecordAck);
}

void Instrument::AbandonFrame(TimePoint t) {
  Log(t, "gives up a frame cut short after " + std::to_string(frame_.size()) + " bytes");
  frame_.clear();
  mode_ = Mode::Loader;
}

}  // namespace qv::sim
