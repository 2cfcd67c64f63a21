// Fakes and helpers of the shell's tests.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <QTimer>

#include "serial/ComPort.h"
#include "window/MessageBoxes.h"
#include "serial/PortDiscovery.h"
#include "serial/PortMap.h"
#include "PortEnvironment.h"

namespace qv::app::test {

using qv::test::NowherePath;
using qv::test::PointAllPortsNowhere;
using qv::test::SetVariable;

// A serial port with a scripted set of devices behind its numbers.
class FakeComPort final : public ComPort {
 public:
  enum class Device {
    Missing,     // SerialErrorKind::Missing, "ie_BadId"
    Free,        // opens
    Held,        // another program has it: SerialErrorKind::Held, "ie_Open"
    Refused,     // fails with a text of the system's own
    FreeOnce,    // opens once, then another program takes it
  };

  std::map<int, Device> devices;        // numbers not named are Missing
  std::map<int, SerialError> failures;  // numbers whose Open throws this, whatever their device
  std::vector<int> openAttempts;        // the number of every Open, in order
  std::vector<int> numbersSet;          // every SetComNumber
  int closes = 0;
  std::string closeFailure;             // when set, Close throws it and leaves the port open
  std::string sendFailure;              // when set, PutString and PutChar throw it
  std::string readFailure;              // when set, GetChar throws it
  int sendsBeforeFailure = -1;          // >= 0: sends succeed this many times, then the line fails
  std::string sent;
  std::deque<std::uint8_t> input;
  // A scripted instrument: a send that matches a key is answered with its value one event
  // loop turn later, as a real line would.
  std::map<std::string, std::string> answers;

  // A batch of bytes from the instrument, and the data event that comes with it.
  void Receive(const std::string& bytes) {
    input.insert(input.end(), bytes.begin(), bytes.end());
    RaiseTriggerAvail(static_cast<std::uint16_t>(input.size()));
  }
  void RaiseTriggerAvail(std::uint16_t count) {
    if (handler_) handler_(count);
  }
  bool HasTriggerAvailHandler() const { return static_cast<bool>(handler_); }

  void SetComNumber(std::uint16_t number) override {
    numbersSet.push_back(number);
    if (!open_) {
      number_ = number;
      return;
    }
    Close();
    number_ = number;
    Open();
  }
  std::uint16_t ComNumber() const override { return number_; }
  void SetDevice(const std::string& device) override { device_ = device; }
  std::string DeviceName() const override {
    return device_.empty() ? "/dev/fake" + std::to_string(number_) : device_;
  }

  void Open() override {
    openAttempts.push_back(number_);
    if (open_) return;
    if (const auto failure = failures.find(number_); failure != failures.end()) throw failure->second;
    const auto found = devices.find(number_);
    switch (found == devices.end() ? Device::Missing : found->second) {
      case Device::Missing:
        throw SerialError(SerialErrorKind::Missing);
      case Device::Held:
        throw SerialError(SerialErrorKind::Held);
      case Device::Refused:
        throw SerialError(SerialErrorKind::SystemError, "Input/output error");
      case Device::FreeOnce:
        found->second = Device::Held;
        break;
      case Device::Free:
        break;
    }
    open_ = true;
  }
  void Close() override {
    if (!closeFailure.empty()) throw SerialError(SerialErrorKind::SystemError, closeFailure);
    if (open_) ++closes;
    open_ = false;
  }
  bool IsOpen() const override { return open_; }
  void SetTriggerAvail(TriggerAvailHandler handler) override { handler_ = std::move(handler); }

  void PutString(std::string_view text) override {
    RequireOpen();
    if (!sendFailure.empty()) throw SerialError(SerialErrorKind::SystemError, sendFailure);
    if (sendsBeforeFailure == 0) throw SerialError(SerialErrorKind::DeviceGone, "Input/output error");
    if (sendsBeforeFailure > 0) --sendsBeforeFailure;
    sent.append(text);
    if (const auto answer = answers.find(std::string(text)); answer != answers.end()) {
      QTimer::singleShot(0, [this, reply = answer->second] { Receive(reply); });
    }
  }
  void PutChar(std::uint8_t byte) override { PutString(std::string(1, static_cast<char>(byte))); }
  std::size_t InCount() const override { return input.size(); }
  std::uint8_t GetChar() override {
    RequireOpen();
    if (!readFailure.empty()) throw SerialError(SerialErrorKind::SystemError, readFailure);
    if (input.empty()) throw SerialError(SerialErrorKind::BufferEmpty);
    const std::uint8_t byte = input.front();
    input.pop_front();
    return byte;
  }
  void FlushOutBuffer() override { RequireOpen(); }
  // Every byte is taken at once.
  std::uint64_t Unaccepted() const override { return 0; }
  void FlushInBuffer() override {
    RequireOpen();
    input.clear();
  }

 private:
  void RequireOpen() const {
    if (!open_) throw SerialError(SerialErrorKind::NotOpen);
  }

  std::uint16_t number_ = 0;
  std::string device_;
  bool open_ = false;
  TriggerAvailHandler handler_;
};

// Records every box; onShow runs while a box is "open", as the user would see it. A
// question is answered with answerYes.
class FakeMessageBoxes final : public MessageBoxes {
 public:
  struct Box {
    std::string kind;  // "warning", "error" or "question"
    std::string title;
    std::string text;
    bool operator==(const Box&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Box& box) {
      return out << box.kind << " box \"" << box.title << "\": \"" << box.text << '"';
    }
  };

  std::vector<Box> shown;
  std::function<void(const Box&)> onShow;
  bool answerYes = false;

  void Warning(const std::string& title, const std::string& text) override {
    Show({"warning", title, text});
  }
  void Error(const std::string& title, const std::string& text) override {
    Show({"error", title, text});
  }
  bool Question(const std::string& title, const std::string& text) override {
    Show({"question", title, text});
    return answerYes;
  }

 private:
  void Show(Box box) {
    shown.push_back(box);
    if (onShow) onShow(shown.back());
  }
};

}  // namespace qv::app::test
