// Fuzz target for the upgrade engine. The input is a little program of the instrument's and
// the user's doings; the engine runs on fakes and is held to its invariants after every
// handler, every success is checked against everything that crossed the line, and every
// run has to end exactly once with an outcome that agrees with what the page shows.
//
// Program: a sequence of operations, each an opcode byte (taken modulo kOpCount) and its
// arguments. A program that runs out of bytes ends; missing arguments read as 0.
//   0 data n b1..bn     the instrument sends n bytes, delivered as one data event
//   1 reply a           the instrument's answer to the current state (a: bits 0-2 choose
//                       among valid and near-valid replies, 0 the one that moves the run on;
//                       bits 3-5 split it into two events at that byte; bit 6 puts a NUL in
//                       front; bit 7 delivers it one byte per event)
//   2 wait a            the clock moves on (a < 12: 1, 10, 500, 999, 1000, 1001, 2999, 3000,
//                       3001, 14999, 15000 or 45000 ms; else (a - 12) * 20 ms)
//   3 click             the Start/Cancel button
//   4 nested            the next operation runs inside the next warning box, as events the
//                       box's own message loop delivers (clicks cannot reach the window then)
//   5 port              the port is closed, or opened again: the link throws while closed
//   6 image a ...       an image file changes (a bit 0: application or data; bits 1-2: 0 a
//                       valid image chosen by bits 3-4, 1 the next (lo, hi & 15) bytes' worth
//                       of content, 2 removed, 3 the byte at position p set to v, then p v)
//   7 event a           a data event counting a bytes without new bytes arriving
//   8 port change      the shell's reset after the user picks another port
//   9 auto a            a well-behaved instrument for (a & 15) + 1 steps
//  10 noise a b         the instrument sends (a + 1) * 64 bytes of value b as one data event
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "EngineFakes.h"
#include "FakeImageCheckRunner.h"
#include "Files.h"
#include "FuzzSupport.h"
#include "SmallImage.h"
#include "image/ImageFile.h"
#include "image/ImageTransfer.h"
#include "upgrade/DueAreas.h"
#include "upgrade/Protocol.h"
#include "upgrade/UpgradeEngine.h"

namespace {

using namespace std::chrono_literals;
using qv::RunOutcome;
using qv::UpgradeState;
using qv::fuzz::Burst;
using qv::fuzz::Printable;
using qv::test::LineEvent;
using qv::image::ImageFile;
using qv::image::ImageKind;

enum Op : std::uint8_t {
  kData,
  kReply,
  kWait,
  kClick,
  kNested,
  kPort,
  kImage,
  kEvent,
  kPortChange,
  kAuto,
  kNoise,
  kOpCount,
};

// Deeper nesting than this needs boxes inside boxes inside boxes; it adds nothing new.
constexpr int kMaxNesting = 4;
constexpr std::size_t kMaxImageBytes = 4095;
constexpr int kStates = 11;
constexpr int kOutcomes = static_cast<int>(RunOutcome::SerialError) + 1;
// QV_FUZZ_TRACE=1 prints each operation as it runs, to follow a failing input.
const bool traceOperations = std::getenv("QV_FUZZ_TRACE") != nullptr;

struct Stats {
  std::array<std::uint64_t, kStates> stateSeen{};
  std::uint64_t inputs = 0;
  std::uint64_t successes = 0;
  std::uint64_t serialErrors = 0;
  std::uint64_t nestedOperations = 0;
  std::uint64_t warnings = 0;
  std::uint64_t noConnection = 0;
  std::uint64_t framesSent = 0;
  std::array<std::uint64_t, kOutcomes> outcomes{};
  std::size_t longestReplyBuffer = 0;
};
Stats stats;

void PrintStats() {
  std::fprintf(stderr, "fuzz_engine: %llu inputs, %llu successful upgrades, %llu frames, "
               "%llu warnings (%llu no-connection), %llu SerialErrors while closed, "
               "%llu nested operations, longest ReplyBuffer %zu\n",
               static_cast<unsigned long long>(stats.inputs),
               static_cast<unsigned long long>(stats.successes),
               static_cast<unsigned long long>(stats.framesSent),
               static_cast<unsigned long long>(stats.warnings),
               static_cast<unsigned long long>(stats.noConnection),
               static_cast<unsigned long long>(stats.serialErrors),
               static_cast<unsigned long long>(stats.nestedOperations), stats.longestReplyBuffer);
  std::fprintf(stderr, "fuzz_engine: states seen:");
  int reached = 0;
  for (int s = 0; s < kStates; ++s) {
    reached += stats.stateSeen[s] > 0 ? 1 : 0;
    std::fprintf(stderr, " %.*s=%llu",
                 static_cast<int>(qv::StateName(static_cast<UpgradeState>(s)).size()),
                 qv::StateName(static_cast<UpgradeState>(s)).data(),
                 static_cast<unsigned long long>(stats.stateSeen[s]));
  }
  std::fprintf(stderr, "\nfuzz_engine: %d of %d states reached\nfuzz_engine: runs ended:", reached,
               kStates);
  for (int o = 0; o < kOutcomes; ++o) {
    const std::string_view name = qv::RunOutcomeName(static_cast<RunOutcome>(o));
    std::fprintf(stderr, " %.*s=%llu", static_cast<int>(name.size()), name.data(),
                 static_cast<unsigned long long>(stats.outcomes[o]));
  }
  std::fprintf(stderr, "\n");
}

// The two image files, shared by every input of the process and put back to the small valid
// image before each one.
class ImageFolder {
 public:
  ImageFolder() : folder_(qv::fuzz::ScratchFolder()) {
    paths_[0] = qv::image::ImagePath(folder_, ImageKind::Application);
    paths_[1] = qv::image::ImagePath(folder_, ImageKind::Data);
  }

  const std::string& Folder() const { return folder_; }
  const std::optional<std::string>& Content(int which) const { return content_[which]; }

  // nothing: the file does not exist.
  void Set(int which, std::optional<std::string> content) {
    if (known_[which] && content_[which] == content) return;
    if (content) {
      qv::test::WriteFile(paths_[which], *content);
    } else {
      qv::test::RemoveFile(paths_[which]);
    }
    content_[which] = std::move(content);
    known_[which] = true;
  }

 private:
  std::string folder_;
  std::array<std::string, 2> paths_;
  std::array<std::optional<std::string>, 2> content_;
  std::array<bool, 2> known_{};
};

ImageFolder& Images() {
  static ImageFolder images;
  return images;
}

class Program {
 public:
  Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return pos_ >= size_; }
  std::uint8_t Next() { return AtEnd() ? 0 : data_[pos_++]; }
  std::string Take(std::size_t n) {
    n = n < size_ - pos_ ? n : size_ - pos_;
    std::string bytes(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

std::string_view Choose(std::initializer_list<std::string_view> choices, unsigned variant) {
  return choices.begin()[variant % choices.size()];
}

std::string WithoutNul(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c != '\0') out.push_back(c);
  }
  return out;
}

class Session {
 public:
  Session(const std::uint8_t* data, std::size_t size)
      : program_(data, size),
        engine_(link_, timer_, view_, checker_, Images().Folder()),
        opened_(ImageFile::OpenedCount()),
        closed_(ImageFile::ClosedCount()) {
    link_.SetStateSource([this] { return engine_.State(); });
    timer_.onTick = [this] { Handle([this] { engine_.ReplyTimedOut(); }); };
    // The images are checked at once, inside the handler that asks for it.
    checker_.SetHandlers(
        [this](std::vector<qv::ImageCheckRunner::Checked> checked) {
          engine_.ImageCheckDone(std::move(checked));
        },
        [this](int percent) { engine_.ImageCheckProgress(percent); });
    view_.onBeep = [this] { OnSuccess(); };
    view_.onEnded = [this](RunOutcome outcome) { OnRunEnded(outcome); };
    view_.onWarning = [this](const std::string& text) { OnWarning(text); };
    view_.onProgress = [](int position, int maximum) {
      QV_FUZZ_CHECK_MSG(maximum >= 0 && maximum <= 127, std::to_string(maximum));
      QV_FUZZ_CHECK_MSG(position >= 0 && position <= maximum,
                        std::to_string(position) + " of " + std::to_string(maximum));
    };
    link_.onCommand = [this](std::string_view command) { OnCommand(command); };
    link_.onBurst = [this](std::string_view burst, UpgradeState state) {
      OnBurst(Burst(burst.begin(), burst.end()), state);
    };
    link_.onRead = [this] {
      QV_FUZZ_CHECK(engine_.ReplyBuffer().size() <= qv::protocol::kMaxReplyLength + 1);
    };
  }

  void Run() {
    // As the shell does once its port is open.
    Handle([this] { engine_.Reset(); });
    while (!program_.AtEnd()) ExecuteOne(false);

    // Whatever the program left running is stopped; nothing may stay open.
    link_.SetOpen(true);
    if (engine_.IsRunning()) Handle([this] { engine_.StartOrCancel(); });
    QV_FUZZ_CHECK(engine_.State() == UpgradeState::Idle);
    QV_FUZZ_CHECK(!engine_.ImageFileOpen());
    CheckFilesBalance();
  }

  void CheckFilesBalance() const {
    QV_FUZZ_CHECK_MSG(ImageFile::OpenedCount() - opened_ == ImageFile::ClosedCount() - closed_,
                      std::to_string(ImageFile::OpenedCount() - opened_) + " opened, " +
                          std::to_string(ImageFile::ClosedCount() - closed_) + " closed");
  }

 private:
  // ---- The program --------------------------------------------------------------------

  void ExecuteOne(bool nested) {
    if (nested) ++stats.nestedOperations;
    const int op = program_.Next() % kOpCount;
    if (traceOperations) {
      std::fprintf(stderr, "%*sop %d in %s, reply buffer %zu bytes, %zu unread\n",
                   static_cast<int>(noConnection_.size()) * 2, "", op,
                   std::string(qv::StateName(engine_.State())).c_str(),
                   engine_.ReplyBuffer().size(), link_.input.size());
    }
    switch (op) {
      case kData: {
        const std::string bytes = program_.Take(program_.Next());
        Deliver(bytes);
        break;
      }
      case kReply: Reply(program_.Next()); break;
      case kWait: Wait(program_.Next()); break;
      case kClick:
        // A warning box keeps clicks from the window.
        if (!nested) Handle([this] { engine_.StartOrCancel(); });
        break;
      case kNested: armed_ = true; break;
      case kPort: link_.SetOpen(!link_.open); break;
      case kImage: ChangeImage(program_.Next()); break;
      case kEvent: {
        const std::uint8_t count = program_.Next();
        Handle([this, count] { engine_.BytesArrived(count); });
        break;
      }
      case kPortChange:
        if (!nested) {
          link_.SetOpen(true);
          Handle([this] { engine_.Reset(); });
        }
        break;
      case kAuto: {
        const int steps = (program_.Next() & 15) + 1;
        for (int i = 0; i < steps && engine_.IsRunning(); ++i) Reply(0);
        break;
      }
      case kNoise: {
        const std::size_t length = (std::size_t{program_.Next()} + 1) * 64;
        Deliver(std::string(length, static_cast<char>(program_.Next())));
        break;
      }
      default: break;
    }
  }

  // The bytes arrive and raise one data event counting every byte not yet read. A closed
  // port receives nothing, but an event raised before it closed may still come.
  void Deliver(std::string_view bytes) {
    link_.Receive(bytes);
    const std::size_t waiting = link_.open ? link_.input.size() : bytes.size();
    const auto count = static_cast<std::uint16_t>(waiting < 65535 ? waiting : 65535);
    Handle([this, count] { engine_.BytesArrived(count); });
  }

  void Reply(std::uint8_t how) {
    const unsigned variant = how & 7;
    const std::size_t split = (how >> 3) & 7;
    std::string reply;
    switch (engine_.State()) {
      case UpgradeState::Idle:
        reply = Choose({"?\r\n", "OK\r\n"}, variant);
        break;
      case UpgradeState::CheckingForInstrument:
        reply = Choose({"?\r\n", "Ready\r\n", "?\r\n?\r\n", "Ready", "\r\n"}, variant);
        break;
      case UpgradeState::CheckingModel:
        reply = Choose({"QV/5713 2.10\r\n", "QV/5713 2.24\r\n", "QV/5713 V3.05\r\n",
                        "QV/5713 0.99\r\n", "QV/5714 2.10\r\n", "QV/5713\r\n", "QV/5713 2.x0\r\n",
                        "IID\r\nQV/5713 2.10\r\n"},
                       variant);
        break;
      case UpgradeState::CheckingChemistrySet:
        reply = Choose({"36\r\n", "37\r\n", "$24\r\n", "-5\r\n", "\r\n", "99999999999\r\n",
                        "0x10\r\n", "3 6\r\n"},
                       variant);
        break;
      case UpgradeState::SwitchingToProgramMode:
        // The loader's start is waited out; anything sent meanwhile is read later.
        if (variant % 2 == 0) {
          Wait(7);
          return;
        }
        reply = "Ready\r\n";
        break;
      case UpgradeState::AwaitingLoader:
        reply = Choose({"Ready\r\n", "?\r\n", "Ready\r\nReady\r\n"}, variant);
        break;
      case UpgradeState::ErasingApplication:
      case UpgradeState::ErasingData:
        reply = Choose({"\x8A\r\n*\r\n*\r\nOK\r\n", "OK\r\n", "*\r\n", "5\r\n", "Failed\r\n",
                        "\x8A\r\n", "Failed\r\nOK\r\n", "OK\r\nOK\r\n"},
                       variant);
        break;
      case UpgradeState::ProgrammingApplication:
        reply = variant == 0 ? (link_.LastBurstWasEndByte() ? "Checksum OK\r\n" : "OK\r\n")
                             : std::string(Choose({"OK\r\n", "Checksum OK\r\n", "Failed\r\n",
                                                   "OK\r\nOK\r\n", "OK\r"},
                                                  variant));
        break;
      case UpgradeState::ProgrammingData:
        reply = Choose({"OK\r\n", "Checksum OK\r\n", "Failed\r\n", "OK\r\nOK\r\n"}, variant);
        break;
      case UpgradeState::Resetting:
        reply = Choose({"OK\r\n", "Failed\r\n", "OK\r\nX"}, variant);
        break;
    }
    if (how & 0x40) reply.insert(reply.begin(), '\0');
    if (how & 0x80) {
      for (const char c : reply) Deliver(std::string_view(&c, 1));
    } else if (split > 0 && split < reply.size()) {
      Deliver(std::string_view(reply).substr(0, split));
      Deliver(std::string_view(reply).substr(split));
    } else {
      Deliver(reply);
    }
  }

  void Wait(std::uint8_t how) {
    QV_FUZZ_CHECK(!timer_.active || timer_.interval.count() > 0);
    static constexpr std::array<int, 12> kSpans{1,    10,   500,  999,   1000,  1001,
                                                2999, 3000, 3001, 14999, 15000, 45000};
    const int ms = how < kSpans.size() ? kSpans[how] : (how - static_cast<int>(kSpans.size())) * 20;
    timer_.Advance(std::chrono::milliseconds(ms));
  }

  void ChangeImage(std::uint8_t how) {
    const int which = how & 1;
    switch ((how >> 1) & 3) {
      case 0: {
        static const std::array<std::string, 4> kValid{
            qv::test::kSmallImage, qv::fuzz::RealisticApplication(), qv::fuzz::RealisticData(),
            qv::fuzz::ControlByteImage()};
        Images().Set(which, kValid[(how >> 3) & 3]);
        break;
      }
      case 1: {
        const std::size_t low = program_.Next();
        const std::size_t high = program_.Next() & 15;
        std::string content = program_.Take(low | high << 8);
        if (content.size() > kMaxImageBytes) content.resize(kMaxImageBytes);
        Images().Set(which, std::move(content));
        break;
      }
      case 2: Images().Set(which, std::nullopt); break;
      case 3: {
        std::string content = Images().Content(which).value_or(qv::test::kSmallImage);
        const std::size_t pos = program_.Next() % (content.size() + 1);
        const auto value = static_cast<char>(program_.Next());
        if (pos == content.size()) {
          content.push_back(value);
        } else {
          content[pos] = value;
        }
        Images().Set(which, std::move(content));
        break;
      }
    }
  }

  // ---- Handlers and the invariants that hold after each --------------------------------

  // Calls one handler of the engine the way the shell does: an error that leaves it ends
  // the handler and nothing else.
  template <class Call>
  void Handle(Call call) {
    link_.EndBurst();
    noConnection_.push_back(0);
    try {
      call();
    } catch (const qv::SerialError& error) {
      QV_FUZZ_CHECK_MSG(!link_.open, std::string("SerialError while the port is open: ") +
                                             error.what());
      ++stats.serialErrors;
    } catch (const std::exception& error) {
      qv::fuzz::Fail(__FILE__, __LINE__, "the engine threw something other than SerialError",
                     error.what());
    } catch (...) {
      qv::fuzz::Fail(__FILE__, __LINE__, "the engine threw something other than SerialError",
                     {});
    }
    link_.EndBurst();
    const int noConnectionShown = noConnection_.back();
    noConnection_.pop_back();
    if (noConnectionShown > 0) {
      QV_FUZZ_CHECK_MSG(engine_.State() == UpgradeState::Idle,
                        "after the no-connection message the run is in " +
                            std::string(qv::StateName(engine_.State())));
    }
    CheckState();
  }

  void CheckState() {
    const std::size_t reply = engine_.ReplyBuffer().size();
    QV_FUZZ_CHECK_MSG(reply <= qv::protocol::kMaxReplyLength + 1, std::to_string(reply));
    if (reply > stats.longestReplyBuffer) stats.longestReplyBuffer = reply;
    QV_FUZZ_CHECK(engine_.ProgressMaximum() >= 0 && engine_.ProgressMaximum() <= 127);
    QV_FUZZ_CHECK(engine_.ProgressPosition() >= 0 &&
                  engine_.ProgressPosition() <= engine_.ProgressMaximum());
    const auto state = static_cast<int>(engine_.State());
    QV_FUZZ_CHECK(state >= 0 && state < kStates);
    ++stats.stateSeen[state];
    if (engine_.State() == UpgradeState::Idle) {
      QV_FUZZ_CHECK(!engine_.ImageFileOpen());
      CheckFilesBalance();
    }
    // The page shows a run exactly while there is one; the button's meaning follows.
    QV_FUZZ_CHECK_MSG(view_.running == engine_.IsRunning(),
                      std::string(qv::StateName(engine_.State())) +
                          (view_.running ? " with the running form" : " with the idle form"));
    // Each run that was started and is over has ended once; one going on has not yet. Inside
    // a warning box an ending may still be under way: its end comes when the box is closed.
    if (!noConnection_.empty()) return;
    const auto started = static_cast<std::size_t>(
        std::count(view_.calls.begin(), view_.calls.end(), qv::test::RecordingView::Call::Running));
    QV_FUZZ_CHECK_MSG(started == view_.outcomes.size() + (engine_.IsRunning() ? 1 : 0),
                      std::to_string(started) + " runs started, " +
                          std::to_string(view_.outcomes.size()) + " ended");
  }

  // The outcome agrees with what the page shows, and with the engine's own record.
  void OnRunEnded(RunOutcome outcome) {
    ++stats.outcomes[static_cast<int>(outcome)];
    QV_FUZZ_CHECK(engine_.State() == UpgradeState::Idle);
    QV_FUZZ_CHECK(engine_.LastOutcome() == outcome);
    QV_FUZZ_CHECK_MSG((outcome == RunOutcome::Succeeded) == (view_.status == qv::StatusText(qv::Step::Succeeded)),
                      std::string(qv::RunOutcomeName(outcome)) + " with the status \"" +
                          view_.status + "\"");
    QV_FUZZ_CHECK(outcome != RunOutcome::Succeeded || beepsThisRun() > 0);
    QV_FUZZ_CHECK(outcome != RunOutcome::SerialError);
  }

  // Beeps since the run that just ended began.
  int beepsThisRun() const {
    int beeps = 0;
    for (auto call = view_.calls.rbegin(); call != view_.calls.rend(); ++call) {
      if (*call == qv::test::RecordingView::Call::Running) break;
      if (*call == qv::test::RecordingView::Call::Beep) ++beeps;
    }
    return beeps;
  }

  void OnWarning(const std::string& text) {
    ++stats.warnings;
    QV_FUZZ_CHECK(!text.empty());
    QV_FUZZ_CHECK_MSG(!noConnection_.empty(), "a warning outside every handler: " + text);
    if (text == qv::NoConnectionMessage()) {
      ++stats.noConnection;
      ++noConnection_.back();
    }
    if (armed_ && static_cast<int>(noConnection_.size()) < kMaxNesting) {
      armed_ = false;
      ExecuteOne(true);
    }
  }

  void OnCommand(std::string_view command) {
    const UpgradeState state = engine_.State();
    ++stats.stateSeen[static_cast<int>(state)];
    const std::size_t index = link_.Transcript().size() - 1;
    // The images are checked, and kept open, in the handler that sends "$LDR", or the first
    // erase when the loader answered first: what they hold then is what must be sent, even
    // if they are changed or removed afterwards.
    if (command == qv::protocol::kSwitchToLoader ||
        (stateAtLastCommand_ == UpgradeState::CheckingForInstrument &&
         state != UpgradeState::CheckingModel)) {
      checked_ = {Images().Content(0), Images().Content(1)};
    }
    stateAtLastCommand_ = state;
    if (command == qv::protocol::kProgramApplication) imageAt_[index] = checked_[0];
    if (command == qv::protocol::kProgramData) imageAt_[index] = checked_[1];
    if (command == qv::protocol::kProgramApplication || command == qv::protocol::kProgramData) {
      const bool application = command == qv::protocol::kProgramApplication;
      const std::optional<std::string>& image = checked_[application ? 0 : 1];
      sending_ = image ? qv::fuzz::ModelTransfer(*image, application ? ImageKind::Application
                                                                      : ImageKind::Data)
                       : std::nullopt;
      sentBursts_ = 0;
    }
  }

  void OnBurst(const Burst& burst, UpgradeState state) {
    QV_FUZZ_CHECK_MSG(state == UpgradeState::ProgrammingApplication ||
                          state == UpgradeState::ProgrammingData,
                      std::string("bytes sent one by one in ") + std::string(qv::StateName(state)));
    const std::string_view bytes(reinterpret_cast<const char*>(burst.data()), burst.size());
    QV_FUZZ_CHECK_MSG(qv::fuzz::IsEndByte(burst) || qv::fuzz::IsWellFormedFrame(burst),
                      Printable(bytes));
    if (!qv::fuzz::IsEndByte(burst)) ++stats.framesSent;
    // Whatever became of the file since, each frame is the next one of the image as it was
    // checked: a run that fails part-way has still sent nothing else.
    QV_FUZZ_CHECK_MSG(sending_ && sentBursts_ < sending_->size() && (*sending_)[sentBursts_] == burst,
                      "bytes " + std::to_string(sentBursts_ + 1) +
                          " of the transfer are not the image's as it was checked: " + Printable(bytes));
    ++sentBursts_;
  }

  // ---- "Programming successful!" against the line -------------------------------------

  // What the engine read between two entries of the transcript, NUL bytes left out (the
  // engine never keeps them).
  std::string ReadBetween(std::size_t from, std::size_t to) const {
    std::string read;
    const auto& events = link_.Transcript();
    for (std::size_t i = from + 1; i < to && i < events.size(); ++i) {
      if (events[i].kind == LineEvent::Kind::Read) read += WithoutNul(events[i].bytes);
    }
    return read;
  }

  // What the instrument sent after entry from and before entry to, in the order it came.
  // Unlike ReadBetween, bytes that arrived in one batch with an erase's "OK", ahead of the
  // start command the engine sent on reading it, belong before that command.
  std::string DeliveredBetween(std::size_t from, std::size_t to) const {
    std::string delivered;
    for (const auto& delivery : link_.Deliveries()) {
      if (delivery.at > from && delivery.at <= to) delivered += WithoutNul(delivery.bytes);
    }
    return delivered;
  }

  // The entries that went out (or failed to), oldest first: commands, bursts, refusals.
  std::vector<std::size_t> Sends() const {
    std::vector<std::size_t> sends;
    const auto& events = link_.Transcript();
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].kind != LineEvent::Kind::Read) sends.push_back(i);
    }
    return sends;
  }

  std::string Describe(std::size_t index) const {
    const LineEvent& event = link_.Transcript()[index];
    switch (event.kind) {
      case LineEvent::Kind::Command: return "command \"" + Printable(event.bytes) + "\"";
      case LineEvent::Kind::Burst: return "bytes \"" + Printable(event.bytes) + "\"";
      case LineEvent::Kind::Read: return "read \"" + Printable(event.bytes) + "\"";
      case LineEvent::Kind::SendFailed:
        return "a send refused in " + std::string(qv::StateName(event.state));
    }
    return {};
  }

  bool IsCommand(std::size_t index, std::string_view command) const {
    const LineEvent& event = link_.Transcript()[index];
    return event.kind == LineEvent::Kind::Command && event.bytes == command;
  }

  // Checks that the image whose transfer ends right before sends[next] went out whole and
  // stop-and-wait; returns the position in sends of its start command.
  std::size_t CheckTransferBefore(const std::vector<std::size_t>& sends, std::size_t next,
                                  ImageKind kind) const {
    const bool application = kind == ImageKind::Application;
    const std::string_view start =
        application ? qv::protocol::kProgramApplication : qv::protocol::kProgramData;
    const std::string_view erase =
        application ? qv::protocol::kEraseApplication : qv::protocol::kEraseData;
    const char* name = application ? "application" : "data";
    const auto& events = link_.Transcript();

    std::size_t first = next;
    while (first > 0 && events[sends[first - 1]].kind == LineEvent::Kind::Burst) --first;
    QV_FUZZ_CHECK_MSG(first > 0 && IsCommand(sends[first - 1], start),
                      std::string(name) + " image: before its records came " +
                          (first > 0 ? Describe(sends[first - 1]) : std::string("nothing")));
    const std::size_t startAt = first - 1;
    const auto image = imageAt_.find(sends[startAt]);
    QV_FUZZ_CHECK(image != imageAt_.end() && image->second.has_value());
    const auto expected = qv::fuzz::ModelTransfer(*image->second, kind);
    QV_FUZZ_CHECK_MSG(expected.has_value(), std::string("success with an ") + name +
                                                " image that cannot be sent whole: " +
                                                Printable(*image->second, 400));

    std::vector<Burst> sent;
    for (std::size_t i = first; i < next; ++i) {
      const std::string& bytes = events[sends[i]].bytes;
      sent.emplace_back(bytes.begin(), bytes.end());
    }
    QV_FUZZ_CHECK_MSG(sent == *expected, std::string(name) + " image: " +
                                             std::to_string(sent.size()) + " frames sent, " +
                                             std::to_string(expected->size()) + " in the image");
    // One frame in flight at a time: each went out on the acknowledgement of the one before.
    for (std::size_t i = startAt; i + 1 < next; ++i) {
      const std::string ack = DeliveredBetween(sends[i], sends[i + 1]);
      QV_FUZZ_CHECK_MSG(ack == qv::protocol::kOk, std::string(name) + " image: \"" +
                                                      Printable(ack) + "\" before " +
                                                      Describe(sends[i + 1]));
    }
    const std::string last = DeliveredBetween(sends[next - 1], sends[next]);
    const std::string_view verdict = application ? qv::protocol::kChecksumOk : qv::protocol::kOk;
    QV_FUZZ_CHECK_MSG(last == verdict, std::string(name) + " image ended with \"" +
                                           Printable(last) + "\"");

    // Two "OK" lines in one batch while erasing start the transfer twice; the instrument then
    // sees the start command twice before the first record.
    std::size_t eraseAt = startAt;
    while (eraseAt > 0 && IsCommand(sends[eraseAt - 1], start)) --eraseAt;
    QV_FUZZ_CHECK_MSG(eraseAt > 0 && IsCommand(sends[eraseAt - 1], erase),
                      std::string(name) + " area programmed without its erase");
    const std::string erased = ReadBetween(sends[eraseAt - 1], sends[startAt]);
    QV_FUZZ_CHECK_MSG(erased.ends_with(qv::protocol::kOk),
                      std::string(name) + " erase ended with \"" + Printable(erased) + "\"");
    return eraseAt - 1;
  }

  // The beep: the instrument has answered the reset, and it may say so only after a whole
  // upgrade went over the line.
  void OnSuccess() {
    ++stats.successes;
    QV_FUZZ_CHECK_MSG(engine_.State() == UpgradeState::Resetting,
                      "a beep in " + std::string(qv::StateName(engine_.State())));

    const std::vector<std::size_t> sends = Sends();
    QV_FUZZ_CHECK_MSG(!sends.empty() && IsCommand(sends.back(), qv::protocol::kReset),
                      "success, but the last thing sent was " +
                          (sends.empty() ? std::string("nothing") : Describe(sends.back())));
    const std::string answer = ReadBetween(sends.back(), link_.Transcript().size());
    QV_FUZZ_CHECK_MSG(answer == qv::protocol::kOk, "reset answered \"" + Printable(answer) + "\"");

    std::size_t next = sends.size() - 1;
    const qv::DueAreas due = qv::DueFor(engine_.InstrumentVersion(), engine_.ChemistrySetNumber());
    if (due.data) next = CheckTransferBefore(sends, next, ImageKind::Data);
    if (due.application) CheckTransferBefore(sends, next, ImageKind::Application);
  }

  Program program_;
  qv::test::FakeLink link_;
  qv::test::FakeTimer timer_;
  qv::test::RecordingView view_;
  qv::test::FakeImageCheckRunner checker_;
  qv::UpgradeEngine engine_;
  std::uint64_t opened_;
  std::uint64_t closed_;
  // One entry per handler in progress, innermost last: no-connection messages it showed.
  std::vector<int> noConnection_;
  bool armed_ = false;
  // The image files' content when they were checked, and, by the transcript position of
  // each start command, the content of the image it started to send.
  std::array<std::optional<std::string>, 2> checked_;
  UpgradeState stateAtLastCommand_ = UpgradeState::Idle;
  std::map<std::size_t, std::optional<std::string>> imageAt_;
  // What the transfer under way may send, burst by burst (the image as it was checked), and
  // how much of it has gone out.
  std::optional<std::vector<Burst>> sending_;
  std::size_t sentBursts_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Images();
  std::atexit(PrintStats);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ++stats.inputs;
  Images().Set(0, qv::test::kSmallImage);
  Images().Set(1, qv::test::kSmallImage);
  const std::uint64_t opened = ImageFile::OpenedCount();
  const std::uint64_t closed = ImageFile::ClosedCount();
  {
    Session session(data, size);
    session.Run();
  }
  QV_FUZZ_CHECK(ImageFile::OpenedCount() - opened == ImageFile::ClosedCount() - closed);
  return 0;
}
