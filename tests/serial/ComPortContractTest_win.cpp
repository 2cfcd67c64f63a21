// The port contract on two COM ports joined back to back: the port opens the first, the
// test plays the instrument on the second. scripts/test-windows.sh maps them under wine to
// the pseudo-terminals of tests/serial/relay_peer.py and names them in QV_TEST_RELAY_PORTS
// ("COM9 COM10"); without it those cases skip. Then what only this system's backend (the
// Win32 API) does.
#include <windows.h>

#include <sstream>

#include "AppTestSupport.h"
#include "ComPortContract.h"
#include "ScratchFolder.h"
#include "serial/WinPortBackend.h"

namespace qv::test {
namespace {

// The far end: the second COM port, read with "return at once" time-outs.
class RelayRig {
 public:
  RelayRig() {
    std::istringstream names(qgetenv("QV_TEST_RELAY_PORTS").toStdString());
    names >> device_ >> far_;
    if (far_.empty()) {
      problem_ = "no two COM ports joined back to back (QV_TEST_RELAY_PORTS)";
      return;
    }
    handle_ = ::CreateFileW(serial::DevicePath(far_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      problem_ = "the far end " + far_ + " does not open: " +
                 serial::WinFailure(serial::WinStage::Open, ::GetLastError()).what();
      return;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(handle_, &dcb);
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    COMMTIMEOUTS atOnce{MAXDWORD, 0, 0, 0, 0};
    if (!::SetCommState(handle_, &dcb) || !::SetCommTimeouts(handle_, &atOnce)) {
      problem_ = "the far end " + far_ + " takes no line settings";
      return;
    }
    // What an earlier case left on the line is no part of this one.
    ::Sleep(50);
    std::string stale;
    Receive(stale);
  }
  ~RelayRig() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  RelayRig(const RelayRig&) = delete;
  RelayRig& operator=(const RelayRig&) = delete;

  std::string Problem() const { return problem_; }
  std::string Device() const { return device_; }

  void Send(const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
  }

  void Receive(std::string& text) {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(handle_, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  }

  void Vanish() { Send(std::string("\x04" "BYE", 4)); }

  std::vector<Refusal> Refusals() {
    return {
        {"no such port", "COM200", Fixed(SerialErrorKind::Missing), {}},
        // A file opens, but takes no line settings: it is no port.
        {"a plain file", "\\\\?\\" + folder_.Write("not-a-port", ""), Fixed(SerialErrorKind::Missing), {}},
    };
  }

  static std::unique_ptr<serial::PortShell> MakePort() {
    return std::make_unique<serial::PortShell>(std::make_unique<serial::WinPortBackend>());
  }

 private:
  std::string device_;
  std::string far_;
  std::string problem_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  qv::test::ScratchFolder folder_{"port-contract"};
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(ComPortContractOnComPorts, ComPortContract, RelayRig);

namespace {

TEST(WinPortFailureTest, SystemErrorsMapToTheirKinds) {
  using serial::WinStage;
  const struct {
    WinStage stage;
    DWORD error;
    SerialErrorKind kind;
  } cases[] = {
      {WinStage::Open, ERROR_ACCESS_DENIED, SerialErrorKind::Held},
      {WinStage::Open, ERROR_SHARING_VIOLATION, SerialErrorKind::Held},
      {WinStage::Open, ERROR_FILE_NOT_FOUND, SerialErrorKind::Missing},
      {WinStage::Open, ERROR_PATH_NOT_FOUND, SerialErrorKind::Missing},
      {WinStage::Open, ERROR_INVALID_NAME, SerialErrorKind::Missing},
      {WinStage::Open, ERROR_DEV_NOT_EXIST, SerialErrorKind::Missing},
      {WinStage::Open, ERROR_GEN_FAILURE, SerialErrorKind::SystemError},
      {WinStage::Open, ERROR_NOT_ENOUGH_MEMORY, SerialErrorKind::SystemError},
      // Opened, but no serial port at all.
      {WinStage::Configure, ERROR_INVALID_FUNCTION, SerialErrorKind::Missing},
      {WinStage::Configure, ERROR_NOT_SUPPORTED, SerialErrorKind::Missing},
      {WinStage::Configure, ERROR_GEN_FAILURE, SerialErrorKind::SystemError},
      // The device of an open port went away.
      {WinStage::Transfer, ERROR_ACCESS_DENIED, SerialErrorKind::DeviceGone},
      {WinStage::Transfer, ERROR_BAD_COMMAND, SerialErrorKind::DeviceGone},
      {WinStage::Transfer, ERROR_DEVICE_REMOVED, SerialErrorKind::DeviceGone},
      {WinStage::Transfer, ERROR_GEN_FAILURE, SerialErrorKind::DeviceGone},
      {WinStage::Transfer, ERROR_INVALID_HANDLE, SerialErrorKind::DeviceGone},
      {WinStage::Transfer, ERROR_OPERATION_ABORTED, SerialErrorKind::SystemError},
      {WinStage::Transfer, ERROR_IO_PENDING, SerialErrorKind::SystemError},
      {WinStage::Transfer, ERROR_NOT_ENOUGH_MEMORY, SerialErrorKind::SystemError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serial::WinFailure(c.stage, c.error).Kind(), c.kind)
        << static_cast<int>(c.stage) << ", " << c.error;
  }
}

// Kinds of their own carry their fixed texts; the others the system's, on one line.
TEST(WinPortFailureTest, TextsAreFixedOrTheSystemsOwnOnOneLine) {
  EXPECT_EQ(serial::WinFailure(serial::WinStage::Open, ERROR_FILE_NOT_FOUND).what(), std::string(kErrNoSuchPort));
  EXPECT_EQ(serial::WinFailure(serial::WinStage::Open, ERROR_ACCESS_DENIED).what(),
            std::string(kErrDeviceAlreadyOpen));
  for (DWORD error : {DWORD{ERROR_GEN_FAILURE}, DWORD{ERROR_NOT_ENOUGH_MEMORY}, DWORD{0xE0001234u}}) {
    const std::string text = serial::WinFailure(serial::WinStage::Open, error).what();
    EXPECT_FALSE(text.empty()) << error;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  }
}

TEST(WinPortFailureTest, DevicePathsReachEveryComNumber) {
  EXPECT_EQ(serial::DevicePath("COM3"), L"\\\\.\\COM3");
  EXPECT_EQ(serial::DevicePath("COM12"), L"\\\\.\\COM12");
  EXPECT_EQ(serial::DevicePath("\\\\.\\COM12"), L"\\\\.\\COM12");
}

TEST(WinPortClosedTest, OpenFailuresCarryTheirKindsAndTexts) {
  const qv::test::ScratchFolder folder("not-a-port");
  const std::string file = folder.Write("not-a-port", "");
  // Port 1 points at a path that does not exist (the test main sees to it).
  const std::unique_ptr<serial::PortShell> port = RelayRig::MakePort();
  port->SetComNumber(1);
  EXPECT_EQ(FailureOf([&] { port->Open(); }), Fixed(SerialErrorKind::Missing));
  // A file opens, but takes no line settings: it is no port.
  port->SetDevice("\\\\?\\" + file);
  EXPECT_EQ(FailureOf([&] { port->Open(); }), Fixed(SerialErrorKind::Missing));
  EXPECT_FALSE(port->IsOpen());
}

TEST(WinPortClosedTest, ClosedPortRefusesEveryTransfer) {
  const std::unique_ptr<serial::PortShell> port = RelayRig::MakePort();
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"PutString", [&] { port->PutString("IID\r\n"); }},
      {"PutChar", [&] { port->PutChar(0); }},
      {"GetChar", [&] { port->GetChar(); }},
      {"FlushOutBuffer", [&] { port->FlushOutBuffer(); }},
      {"FlushInBuffer", [&] { port->FlushInBuffer(); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(FailureOf(call), Fixed(SerialErrorKind::NotOpen)) << name;
  EXPECT_EQ(port->InCount(), 0u);
}

}  // namespace
}  // namespace qv::test
