// The port contract on a pseudo-terminal: the port opens the slave, the test plays the
// instrument on the master. Then what only this system's backend (QSerialPort) does.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "AppTestSupport.h"
#include "ComPortContract.h"
#include "PseudoTerminal.h"
#include "ScratchFolder.h"
#include "serial/QtComPort.h"
#include "serial/QtPortBackend.h"

namespace qv::test {
namespace {

// The rig the typed ComPortContract suite runs with. The port under test opens the slave named by
// Device(). Send writes to the master as the instrument would, and Receive collects from the
// master what the port wrote.
class PseudoTerminalRig {
 public:
  // Empty when the pseudo-terminal opened, otherwise its error text.
  std::string Problem() const { return pty_.Error(); }
  std::string Device() const { return pty_.Slave(); }
  void Send(const std::string& bytes) { ASSERT_TRUE(pty_.Write(bytes)); }
  void Receive(std::string& text) { pty_.ReadAvailable(text); }
  // The master descriptor is taken from pty_ and closed here. That leaves the slave, still held by
  // an open port, with no far end: this is how the device going away is played.
  void Vanish() { ::close(pty_.ReleaseMaster()); }

  // Each refusal names a case, a device path, the failure an open must report, and a shared
  // pointer to null. That pointer's deleter undoes the case's setup once the last copy of the
  // refusal is gone.
  std::vector<Refusal> Refusals() {
    std::vector<Refusal> refusals;
    // The scratch folder holds no ttyQV0, so the path names nothing.
    refusals.push_back({"no such device", folder_.Path() + "/ttyQV0", Fixed(SerialErrorKind::Missing), {}});
    // An empty regular file exists but is no terminal, so only the kind is expected: SystemError.
    refusals.push_back({"a plain file", folder_.Write("not-a-tty", ""), {SerialErrorKind::SystemError, {}}, {}});

    // Another program's lock on the device.
    const int foreign = ::open(pty_.Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The exclusive lock is taken without blocking on a descriptor of the test's own. It lasts
    // until the refusal's deleter closes that descriptor, so the port's open meets it as another
    // program's lock.
    EXPECT_GE(foreign, 0) << std::strerror(errno);
    EXPECT_EQ(::flock(foreign, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    refusals.push_back({"locked by another program", pty_.Slave(), Fixed(SerialErrorKind::Held),
                        std::shared_ptr<void>(nullptr, [foreign](void*) { ::close(foreign); })});

    // No permission is no device held by another program. Root is granted every device,
    // permission bits or not.
    if (::geteuid() != 0) {
      // Mode 0 takes every permission bit away. The deleter restores 0620 so the pseudo-terminal
      // stays usable after this case.
      EXPECT_EQ(::chmod(pty_.Slave().c_str(), 0), 0) << std::strerror(errno);
      const std::string slave = pty_.Slave();
      refusals.push_back({"without permission", slave, {SerialErrorKind::NoPermission, std::strerror(EACCES)},
                          std::shared_ptr<void>(nullptr, [slave](void*) { ::chmod(slave.c_str(), 0620); })});
    }
    return refusals;
  }

  static std::unique_ptr<serial::PortShell> MakePort() { return std::make_unique<serial::QtComPort>(); }

 private:
  // Declared before folder_, so the pseudo-terminal is built first and destroyed last.
  qv::test::PseudoTerminal pty_;
  qv::test::ScratchFolder folder_{"port-contract"};
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(ComPortContractOnPseudoTerminal, ComPortContract, PseudoTerminalRig);

namespace {

class QtPortTest : public ::testing::Test {
 protected:
  // Port 1 is pointed at the slave through its variable. Any test that calls Open() with no other
  // number therefore opens this pseudo-terminal.
  void SetUp() override {
    if (!pty.Error().empty()) GTEST_SKIP() << "no pseudo-terminal to test on (" << pty.Error() << ")";
    SetVariable("QV5713_PORT_1", pty.Slave());
    port.SetComNumber(1);
  }
  // Undoes the variables the tests set, so no mapping leaks into the next test.
  void TearDown() override { PointAllPortsNowhere(); }

  qv::test::PseudoTerminal pty;
  serial::QtComPort port;
};

TEST_F(QtPortTest, LineIs115200EightBitsNoParityWithRtsCtsAndRaw) {
  port.Open();
  ASSERT_TRUE(port.IsOpen());
  // The settings are read through the master: the pair shares one set of line settings, so this
  // shows what the port set on the slave.
  termios settings{};
  ASSERT_EQ(::tcgetattr(pty.Master(), &settings), 0) << std::strerror(errno);
  EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B115200));
  EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B115200));
  // CSIZE masks out just the character-size bits, which must read CS8.
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(settings.c_cflag & PARENB);
  EXPECT_FALSE(settings.c_cflag & CSTOPB);
  EXPECT_TRUE(settings.c_cflag & CRTSCTS);
  // XON/XOFF, CR and LF are data on this line; no echo, no signals.
  EXPECT_FALSE(settings.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP));
  EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(settings.c_oflag & OPOST);
}

// Port n opens the device its variable names; no variable, or an empty one, is no port.
TEST_F(QtPortTest, PortNumbersOpenTheDevicesTheirVariablesName) {
  const qv::test::ScratchFolder folder("not-a-tty");
  SetVariable("QV5713_PORT_3", "");
  SetVariable("QV5713_PORT_4", folder.Write("not-a-tty", ""));
  serial::QtComPort other;
  // No variable names port 2, and port 3's is empty. Both count as no port and fail with the fixed
  // Missing failure.
  for (std::uint16_t missing : {2, 3}) {
    other.SetComNumber(missing);
    EXPECT_EQ(FailureOf([&] { other.Open(); }), Fixed(SerialErrorKind::Missing)) << missing;
  }
  other.SetComNumber(4);
  // Port 4's variable names a plain file, which exists, so the open fails as a system error rather
  // than as a missing port.
  EXPECT_EQ(FailureOf([&] { other.Open(); }).kind, SerialErrorKind::SystemError);
  EXPECT_FALSE(other.IsOpen());
  port.Open();
  EXPECT_EQ(port.DeviceName(), pty.Slave());
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(QtPortTest, NewNumberOnAnOpenPortMovesToThatPort) {
  qv::test::PseudoTerminal second;
  ASSERT_TRUE(second.Error().empty()) << second.Error();
  SetVariable("QV5713_PORT_2", second.Slave());
  port.Open();
  // Changing the number keeps the port open, now on the second pseudo-terminal.
  port.SetComNumber(2);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.ComNumber(), 2);
  port.PutString("\r\n");
  std::string received;
  (void)QTest::qWaitFor(
      [&] {
        second.ReadAvailable(received);
        return received.size() >= 2;
      },
      2000);
  EXPECT_EQ(received, "\r\n");

  // A second port opening port 1 shows the first device was let go by the move.
  serial::QtComPort other;
  other.SetComNumber(1);
  other.Open();
  EXPECT_TRUE(other.IsOpen());
}

// A device reached by a path so long that its lock file cannot be named is no device held
// by another program: the open says why it failed.
TEST_F(QtPortTest, APathTooLongForItsLockFileIsNotReportedAsHeld) {
  qv::test::ScratchFolder folder;
  std::string link = folder.Path();
  while (link.size() < 200) link += "/" + std::string(40, 'd');
  ASSERT_TRUE(std::filesystem::create_directories(link));
  link += "/" + std::string(80, 'p');
  ASSERT_EQ(::symlink(pty.Slave().c_str(), link.c_str()), 0);
  port.SetComNumber(0);
  port.SetDevice(link);
  const Failure failure = FailureOf([&] { port.Open(); });
  EXPECT_EQ(failure.kind, SerialErrorKind::SystemError) << failure;
  EXPECT_NE(failure.text.find("too long"), std::string::npos) << failure;
  EXPECT_FALSE(port.IsOpen());
}

// The same system error maps to different kinds by stage. PermissionError is NoPermission at
// Access, Held at Open and SystemError in Transfer. Kinds given with Fixed replace the text; the
// others keep "the text".
TEST(QtPortFailureTest, WhatTheSystemSaysMapsToAKind) {
  using serial::PortStage;
  const struct {
    PortStage stage;
    QSerialPort::SerialPortError error;
    Failure expected;
  } cases[] = {
      {PortStage::Access, QSerialPort::DeviceNotFoundError, Fixed(SerialErrorKind::Missing)},
      {PortStage::Open, QSerialPort::DeviceNotFoundError, Fixed(SerialErrorKind::Missing)},
      {PortStage::Access, QSerialPort::PermissionError, {SerialErrorKind::NoPermission, "the text"}},
      {PortStage::Open, QSerialPort::PermissionError, Fixed(SerialErrorKind::Held)},
      {PortStage::Open, QSerialPort::OpenError, {SerialErrorKind::SystemError, "the text"}},
      {PortStage::Open, QSerialPort::ResourceError, {SerialErrorKind::SystemError, "the text"}},
      {PortStage::Transfer, QSerialPort::ResourceError, {SerialErrorKind::DeviceGone, "the text"}},
      {PortStage::Transfer, QSerialPort::ReadError, {SerialErrorKind::DeviceGone, "the text"}},
      {PortStage::Transfer, QSerialPort::WriteError, {SerialErrorKind::SystemError, "the text"}},
      {PortStage::Transfer, QSerialPort::PermissionError, {SerialErrorKind::SystemError, "the text"}},
  };
  for (const auto& c : cases) {
    const SerialError error = serial::PortFailure(c.stage, c.error, "the text");
    EXPECT_EQ((Failure{error.Kind(), error.what()}), c.expected)
        << static_cast<int>(c.stage) << ", " << static_cast<int>(c.error);
  }
  // EACCES and EBUSY both become PermissionError, so the stage the error comes in decides whether
  // it is reported as no permission or as held.
  const struct {
    int error;
    QSerialPort::SerialPortError expected;
  } errnos[] = {
      {ENOENT, QSerialPort::DeviceNotFoundError}, {EACCES, QSerialPort::PermissionError},
      {EBUSY, QSerialPort::PermissionError},      {EIO, QSerialPort::ResourceError},
      {ENXIO, QSerialPort::ResourceError},        {EINVAL, QSerialPort::UnknownError},
  };
  for (const auto& e : errnos) EXPECT_EQ(serial::PortErrorOfErrno(e.error), e.expected) << e.error;
}

}  // namespace
}  // namespace qv::test
