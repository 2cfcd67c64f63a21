// What opening a port finds, sorted by the kind of the failure and never by its words.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "serial/PortProbe.h"

namespace qv::test {
namespace {

// Each row runs on a fresh FakeComPort where only port 3 exists; a row with a failure makes
// opening port 3 fail with it.
TEST(PortProbeTest, EachFailureKindGivesItsStateAndKeepsItsText) {
  struct Case {
    const char* name;
    std::optional<SerialError> failure;  // none: the port opens
    serial::PortState state;
    std::string text;
  };
  // Held becomes InUse and NoPermission stays NoPermission, while SystemError and DeviceGone both
  // become Failed; the Missing error is built without words, and its text is expected to be
  // kErrNoSuchPort.
  const Case cases[] = {
      {"opens", std::nullopt, serial::PortState::Free, ""},
      {"held", SerialError(SerialErrorKind::Held, "Device or resource busy"), serial::PortState::InUse,
       "Device or resource busy"},
      {"refused", SerialError(SerialErrorKind::NoPermission, "Permission denied"),
       serial::PortState::NoPermission, "Permission denied"},
      {"missing", SerialError(SerialErrorKind::Missing), serial::PortState::Missing,
       std::string(kErrNoSuchPort)},
      {"system", SerialError(SerialErrorKind::SystemError, "ie_Open, said another layer"),
       serial::PortState::Failed, "ie_Open, said another layer"},
      {"gone", SerialError(SerialErrorKind::DeviceGone, "Input/output error"), serial::PortState::Failed,
       "Input/output error"},
  };
  for (const Case& c : cases) {
    FakeComPort port;
    port.devices = {{3, FakeComPort::Device::Free}};
    if (c.failure) port.failures.emplace(3, *c.failure);
    const serial::PortProbe probe = serial::ProbePort(port, 3);
    EXPECT_EQ(probe.number, 3) << c.name;
    EXPECT_EQ(probe.state, c.state) << c.name;
    EXPECT_EQ(probe.text, c.text) << c.name;
    // Whatever the outcome, the probe leaves the port closed and tries to open it exactly once.
    EXPECT_FALSE(port.IsOpen()) << c.name;
    EXPECT_EQ(port.openAttempts, std::vector<int>{3}) << c.name;
  }
}

// The open succeeds but the close fails, so the state is Failed and the text is the close
// failure's own.
TEST(PortProbeTest, APortThatWillNotCloseIsFailedInTheCloseErrorsWords) {
  FakeComPort port;
  port.devices = {{2, FakeComPort::Device::Free}};
  port.closeFailure = "Close failed";
  const serial::PortProbe probe = serial::ProbePort(port, 2);
  EXPECT_EQ(probe.state, serial::PortState::Failed);
  EXPECT_EQ(probe.text, "Close failed");
}

}  // namespace
}  // namespace qv::test
