// The texts built from the protocol's constants read as the instrument's utility has them,
// byte for byte, and the due areas follow the current versions.
#include <gtest/gtest.h>

#include "upgrade/DueAreas.h"
#include "upgrade/UpgradeTexts.h"

namespace qv {
namespace {

TEST(UpgradeTextsTest, TheIdleLineAndTheCaptionAreBuiltFromTheProtocolsConstants) {
  EXPECT_EQ(IdleStatus(), "Instrument Serial Port Settings: 115200 baud, 8 bits, no parity.");
  EXPECT_EQ(Caption(), "QV/5713 Software Upgrade 2.24");
  EXPECT_EQ(VersionText(205), "2.05");
  EXPECT_EQ(StatusText(Step::Resetting), "Reseting the instrument...");
}

TEST(DueAreasTest, AnAreaIsDueBelowItsCurrentVersionOnly) {
  struct Case {
    std::int32_t version;
    std::int32_t chemistrySet;
    bool application;
    bool data;
  };
  const Case cases[] = {
      {223, 36, true, true}, {224, 36, false, true}, {223, 37, true, false},
      {224, 37, false, false}, {0, 0, true, true},  // found in its loader
  };
  for (const Case& c : cases) {
    const DueAreas due = DueFor(c.version, c.chemistrySet);
    EXPECT_EQ(due.application, c.application) << c.version << "/" << c.chemistrySet;
    EXPECT_EQ(due.data, c.data) << c.version << "/" << c.chemistrySet;
    EXPECT_EQ(due.Any(), c.application || c.data) << c.version << "/" << c.chemistrySet;
  }
}

}  // namespace
}  // namespace qv
