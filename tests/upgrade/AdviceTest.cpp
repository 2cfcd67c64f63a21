// What is told after a run: each report, with what the front end knows, gives its advice in
// order, the instrument left in its loader first.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "upgrade/Advice.h"

namespace qv {
namespace {

using image::ImageFault;

constexpr std::uint16_t kPort = 3;
const std::string kDevice = "/nowhere/port3";
const std::string kFolder = "/nowhere/images";
const std::string kImage = "/nowhere/images/Application.hex";

// The front end's facts a case sets, beyond the port, device and folder every case shares.
struct Facts {
  bool imagesMissing = false;
  bool silentOfSeveral = false;
};

// One report and its facts with the advice expected, in order; name also becomes the test's own
// name.
struct AdviceCase {
  const char* name;
  RunOutcome outcome;
  bool leftInLoader;
  std::optional<ImageRefusal> refused;
  Facts facts;
  std::vector<Advice> expected;
};

// gtest prints a parameter through PrintTo, so a failure shows the case name instead of raw bytes.
void PrintTo(const AdviceCase& c, std::ostream* out) { *out << c.name; }

// An expected advice for the shared port and device; path, fault and line are given only where the
// kind carries them, and the last field stays empty.
Advice Told(AdviceKind kind, std::string path = {}, ImageFault fault = ImageFault::None,
            std::uint64_t line = 0) {
  return Advice{kind, kPort, kDevice, std::move(path), fault, line, {}};
}

class AdviceTest : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(AdviceTest, TheReportAndTheFactsGiveTheAdviceInOrder) {
  const AdviceCase& c = GetParam();
  RunReport report;
  report.outcome = c.outcome;
  report.leftInLoader = c.leftInLoader;
  report.refusedImage = c.refused;
  RunFacts facts;
  facts.port = kPort;
  facts.device = kDevice;
  facts.imageFolder = kFolder;
  facts.imagesMissingFromSearch = c.facts.imagesMissing;
  facts.silentOfSeveral = c.facts.silentOfSeveral;
  // The whole list is compared, so both the order and the count of the advice matter.
  EXPECT_EQ(AdviseAfterRun(report, facts), c.expected);
}

const ImageRefusal kChecksum{kImage, ImageFault::Checksum, 12};
const ImageRefusal kMissing{kImage, ImageFault::CannotOpen, 0};
const ImageRefusal kChanged{kImage, ImageFault::ContentChanged, 0};

// For example, a cancel before the loader advises nothing while the same cancel in the loader
// advises LeftInLoader; no answer from the loader gives LeftInLoader then OtherPort; missing
// images with an image error put ImagesBelong with the folder before the refusal, but after a
// wrong model they give nothing; a refusal with fault None gives nothing either.
INSTANTIATE_TEST_SUITE_P(
    Reports, AdviceTest,
    ::testing::Values(
        AdviceCase{"Succeeded", RunOutcome::Succeeded, false, {}, {}, {}},
        AdviceCase{"NothingToUpgrade", RunOutcome::NothingToUpgrade, false, {}, {}, {}},
        AdviceCase{"CancelledBeforeTheLoader", RunOutcome::Cancelled, false, {}, {}, {}},
        AdviceCase{"CancelledInTheLoader", RunOutcome::Cancelled, true, {}, {},
                   {Told(AdviceKind::LeftInLoader)}},
        AdviceCase{"FailedInTheLoader", RunOutcome::InstrumentFailed, true, {}, {},
                   {Told(AdviceKind::LeftInLoader)}},
        AdviceCase{"IdentifiedTheLoader", RunOutcome::Identified, true, {}, {}, {}},
        AdviceCase{"NoAnswer", RunOutcome::NoConnection, false, {}, {}, {Told(AdviceKind::OtherPort)}},
        AdviceCase{"NoAnswerInTheLoader", RunOutcome::NoConnection, true, {}, {},
                   {Told(AdviceKind::LeftInLoader), Told(AdviceKind::OtherPort)}},
        AdviceCase{"SilentOfSeveral", RunOutcome::NoConnection, false, {}, {false, true},
                   {Told(AdviceKind::NoInstrument)}},
        AdviceCase{"ImageRefused", RunOutcome::ImageError, false, kChecksum, {},
                   {Told(AdviceKind::ImageRefused, kImage, ImageFault::Checksum, 12)}},
        AdviceCase{"ImagesMissingFromTheSearchedFolder", RunOutcome::ImageError, false, kMissing,
                   {true, false},
                   {Told(AdviceKind::ImagesBelong, kFolder),
                    Told(AdviceKind::ImageRefused, kImage, ImageFault::CannotOpen)}},
        AdviceCase{"ImageChangedInTheLoader", RunOutcome::ImageError, true, kChanged, {},
                   {Told(AdviceKind::LeftInLoader),
                    Told(AdviceKind::ImageRefused, kImage, ImageFault::ContentChanged)}},
        AdviceCase{"RefusedWithoutAFault", RunOutcome::ImageError, false,
                   ImageRefusal{kImage, ImageFault::None, 0}, {}, {}},
        AdviceCase{"MissingImagesAfterAnotherEnding", RunOutcome::WrongModel, false, {}, {true, false},
                   {}}),
    [](const ::testing::TestParamInfo<AdviceCase>& param) { return param.param.name; });

TEST(AdviceLineTest, TheRefusedImageIsNamedWithItsLineAndFault) {
  struct Case {
    ImageFault fault;
    std::uint64_t line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {ImageFault::Checksum, 12, kImage + ", line 12: " + image::ImageFaultText(ImageFault::Checksum)},
      {ImageFault::CannotOpen, 0, kImage + ": " + image::ImageFaultText(ImageFault::CannotOpen)},
      {ImageFault::NoS7, 40, kImage + ": the file ends after line 40 without its S7 record"},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageRefusedLine(kImage, c.fault, c.line), c.expected);
}

}  // namespace
}  // namespace qv
