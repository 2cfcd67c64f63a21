// Whether the service record's path is one of the run's other files: compared as files, so
// that a link or another spelling is caught and a file of the same name elsewhere is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/ConsoleRecording.h"
#include "console/RunFiles.h"
#include "ScratchFolder.h"

namespace qv::test {
namespace {

using qv::test::ScratchFolder;

TEST(RecordClashTest, TheRecordIsNoneOfTheRunsOtherFiles) {
  ScratchFolder folder("record-clash");
  ScratchFolder elsewhere("record-clash");
  folder.Write("Application.hex", "S0030000FC\n");
  folder.Write("Programs.hex", "");
  const std::string trace = folder.Write("run.trace", "# trace\n");
  // Wine (and Windows without the right to) makes no symbolic link: that case is left out.
  std::error_code noLink;
  std::filesystem::create_symlink(trace, folder.FsPath() / "trace-link", noLink);
  std::vector<console::GuardedFile> runFiles = console::RunFiles(folder.Path(), "/dev/null");
  runFiles.push_back({trace, "the trace file"});

  const struct {
    std::string record;
    std::string clash;
  } cases[] = {
      {folder / "Programs.hex", "is the image Programs.hex"},
      {folder.Path() + "/./Application.hex", "is the image Application.hex"},
      {folder / "trace-link", "is the trace file"},
      {"/dev/null", "is the port's device"},
      {folder / "record.sqlite", ""},
      {folder.Write("kept.sqlite", ""), ""},
      {elsewhere.Write("Programs.hex", ""), ""},
  };
  for (const auto& c : cases) {
    if (noLink && c.record == folder / "trace-link") continue;
    EXPECT_EQ(console::RecordClash(c.record, runFiles), c.clash) << c.record;
  }
}

}  // namespace
}  // namespace qv::test
