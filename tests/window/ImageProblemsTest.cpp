// What the window says of images that are missing or refused: every file concerned, where
// the images belong, why one was refused, and what to do, without command-line options.
#include <gtest/gtest.h>

#include <string>

#include "window/ImageProblems.h"

namespace qv::test {
namespace {

using image::ImageFault;
using image::ImageKind;
using window::ImageProblem;
using window::ImageProblems;

// Only used as text in the messages; nothing is read from it.
constexpr const char* kFolder = "/opt/qv/images";

// ProblemOf takes whether the file exists, its fault and its line: an absent file is missing
// whatever fault is passed, a present one with a fault is refused with that fault and line, and a
// present good one is no problem.
TEST(ImageProblemsTest, ProblemOfTellsMissingFromRefusedFromGood) {
  EXPECT_EQ(window::ProblemOf(false, ImageFault::CannotOpen, 0), (ImageProblem{true, ImageFault::None, 0}));
  EXPECT_EQ(window::ProblemOf(true, ImageFault::CannotOpen, 0), (ImageProblem{false, ImageFault::CannotOpen, 0}));
  EXPECT_EQ(window::ProblemOf(true, ImageFault::None, 0), std::nullopt);
}

TEST(ImageProblemsTest, EachCaseNamesItsFilesTheFolderAndTheReason) {
  const ImageProblem missing{true, ImageFault::None, 0};
  struct Case {
    const char* name;
    std::optional<ImageProblem> application;
    std::optional<ImageProblem> data;
    std::string page;
    std::string remedy;
  };
  // Missing files share one sentence that names both, and a damaged file gets a sentence of its
  // own after it. A missing file decides the remedy even when the other file is damaged. Checksum
  // and line-end faults name their line, and NoS7 names the last line read.
  const Case cases[] = {
      {"both missing", missing, missing,
       "Application.hex and Programs.hex are missing from /opt/qv/images.",
       "Put the missing files there, then press Start."},
      {"one missing", std::nullopt, missing, "Programs.hex is missing from /opt/qv/images.",
       "Put the missing files there, then press Start."},
      {"checksum", std::nullopt, ImageProblem{false, ImageFault::Checksum, 1235},
       "Programs.hex in /opt/qv/images is damaged at line 1235: the checksum does not match.",
       "Put a good copy there, then press Start."},
      {"no S7", ImageProblem{false, ImageFault::NoS7, 40}, std::nullopt,
       "Application.hex in /opt/qv/images is damaged: it ends after line 40 without its S7 record.",
       "Put a good copy there, then press Start."},
      {"held", ImageProblem{false, ImageFault::CannotOpen, 0}, std::nullopt,
       "Application.hex in /opt/qv/images cannot be opened: it may not be read, or another program "
       "holds it.",
       "Make it readable to this user, then press Start."},
      {"changed", std::nullopt, ImageProblem{false, ImageFault::ContentChanged, 0},
       "Programs.hex in /opt/qv/images changed while it was being sent.",
       "Press Start to check it again and send it."},
      {"missing and damaged", missing, ImageProblem{false, ImageFault::LineEnd, 2},
       "Application.hex is missing from /opt/qv/images. Programs.hex in /opt/qv/images is damaged "
       "at line 2: the line does not end in CR LF.",
       "Put the missing files there, then press Start."},
  };
  // Each case sets both kinds, and nullopt leaves that image out of the text. The box text is the
  // page text, one space, then the remedy, and the page text never names the --images option.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageProblems problems;
    problems.Set(ImageKind::Application, c.application);
    problems.Set(ImageKind::Data, c.data);
    EXPECT_TRUE(problems.Any());
    EXPECT_EQ(problems.PageText(kFolder), c.page);
    EXPECT_EQ(problems.BoxText(kFolder), c.page + " " + c.remedy);
    EXPECT_EQ(problems.PageText(kFolder).find("--images"), std::string::npos);
  }
  // With nothing set, both texts are empty, not a bare remedy.
  ImageProblems none;
  EXPECT_FALSE(none.Any());
  EXPECT_EQ(none.PageText(kFolder), "");
  EXPECT_EQ(none.BoxText(kFolder), "");
}

}  // namespace
}  // namespace qv::test
