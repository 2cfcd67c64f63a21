// Fakes and helpers of the shell's tests.
#pragma once

#include <cstdint>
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
#include "FakeLine.h"
#include "PortEnvironment.h"

namespace qv::test {

using qv::test::NowherePath;
using qv::test::PointAllPortsNowhere;
using qv::test::SetVariable;

// A serial port with a scripted set of devices behind its numbers, on the fake line:
// closed until opened.
class FakeComPort final : public serial::ComPort, public qv::test::FakeLine {
 public:
  enum class Device {
    Missing,     // SerialErrorKind::Missing, "ie_BadId"
    Free,        // opens
    Held,        // another program has it: SerialErrorKind::Held, "ie_Open"
    Refused,     // fails with a text of the system's own
    FreeOnce,    // opens once, then another program takes it
  };

  FakeComPort() { open = false; }

  std::map<int, Device> devices;        // numbers not named are Missing
  std::map<int, SerialError> failures;  // numbers whose Open throws this, whatever their device
  std::vector<int> openAttempts;        // the number of every Open, in order
  std::vector<int> numbersSet;          // every SetComNumber
  int closes = 0;
  std::string closeFailure;             // when set, Close throws it and leaves the port open
  // A scripted instrument: a command that matches a key is answered with its value one
  // event loop turn later, as a real line would.
  std::map<std::string, std::string> answers;

  // A batch of bytes from the instrument, and the data event that comes with it; a closed
  // port receives nothing.
  void Receive(std::string_view bytes) {
    if (!open) return;
    FakeLine::Receive(bytes);
    RaiseTriggerAvail(static_cast<std::uint16_t>(input.size()));
  }
  void RaiseTriggerAvail(std::uint16_t count) {
    if (handler_) handler_(count);
  }
  bool HasTriggerAvailHandler() const { return static_cast<bool>(handler_); }

  void SetComNumber(std::uint16_t number) override {
    numbersSet.push_back(number);
    const bool reopen = open;
    if (reopen) Close();
    number_ = number;
    if (reopen) Open();
  }
  std::uint16_t ComNumber() const override { return number_; }
  void SetDevice(const std::string& device) override { device_ = device; }
  std::string DeviceName() const override {
    return device_.empty() ? "/dev/fake" + std::to_string(number_) : device_;
  }

  void Open() override {
    openAttempts.push_back(number_);
    if (open) return;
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
    SetOpen(true);
  }
  void Close() override {
    if (!closeFailure.empty()) throw SerialError(SerialErrorKind::SystemError, closeFailure);
    if (open) ++closes;
    SetOpen(false);
  }
  bool IsOpen() const override { return open; }
  void SetTriggerAvail(TriggerAvailHandler handler) override { handler_ = std::move(handler); }

  void PutString(std::string_view text) override {
    Send(text);
    if (const auto answer = answers.find(std::string(text)); answer != answers.end()) {
      QTimer::singleShot(0, [this, reply = answer->second] { Receive(reply); });
    }
  }
  void PutChar(std::uint8_t byte) override { SendByte(byte); }
  std::size_t InCount() const override { return input.size(); }
  std::uint8_t GetChar() override { return Read(); }
  void FlushOutBuffer() override { FlushOut(); }
  void FlushInBuffer() override { FlushIn(); }
  std::uint64_t QueuedCount() const override { return queuedCount; }
  std::uint64_t AcceptedCount() const override { return AcceptedOfQueued(); }

 private:
  std::uint16_t number_ = 0;
  std::string device_;
  TriggerAvailHandler handler_;
};

// Records every box; onShow runs while a box is "open", as the user would see it. A
// question is answered with answerYes.
class FakeMessageBoxes final : public window::MessageBoxes {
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

}  // namespace qv::test
