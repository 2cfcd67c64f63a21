// On POSIX a path on the command line is bytes: they reach the options as they were, UTF-8
// or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "app/CommandLine.h"
#include "app/ArgumentParser.h"

namespace qv::test {
namespace {

TEST(CommandLineTest, PathOptionsKeepTheirBytes) {
  qv::test::ScratchFolder scratch{"cmdline"};
  const std::string folder = scratch / "Pr\xFC" "fstand";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string trace = scratch / "trace-\xE9.txt";
  std::vector<std::string> argv = {"qv5713-upgrade", "--headless", "--images", folder,
                                   "--trace", trace, "--port", "/dev/tty\xA7"};
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  const console::LaunchOptions options =
      app::ParseArguments(app::CommandLineArguments(static_cast<int>(pointers.size()), pointers.data()));
  EXPECT_EQ(options.imageFolder, folder);
  EXPECT_EQ(options.traceFile, trace);
  ASSERT_EQ(options.ports.choices.size(), 1u);
  EXPECT_EQ(options.ports.choices[0].device, "/dev/tty\xA7");
}

}  // namespace
}  // namespace qv::test
