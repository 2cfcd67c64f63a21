// qv5713-mkimage: writes a sample "Application.hex" or "Programs.hex".
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "CheckedNumber.h"
#include "SampleImage.h"

namespace {

// The bounds in the text match the checks below: kMaxRecordBytes is 250, and sections are checked
// against 1..64.
constexpr const char* kUsage =
    "usage: qv5713-mkimage --kind app|data --out FILE [--size BYTES] [--record-bytes N]\n"
    "                      [--seed S] [--sections K]\n"
    "  --size BYTES        data bytes in all (default 262144 for app, 65536 for data)\n"
    "  --record-bytes N    data bytes per S3 record, 1..250 (default 32)\n"
    "  --seed S            seed of the content (default 1)\n"
    "  --sections K        data only: sections, each ended by an S7 record (default 1)\n";

using qv::tools::ToNumber;

// Exit status 2 marks a usage error, apart from 1 for a file that could not be written.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "qv5713-mkimage: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

// Arguments are read as option-value pairs in any order, and a later repeat overrides an earlier
// one. --help prints the usage and exits 0 if it comes before any error.
int main(int argc, char** argv) {
  using namespace qv::mkimage;
  SampleRecipe recipe;
  std::optional<Kind> kind;
  std::optional<std::size_t> size;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Every option but --help takes a value, so a lone last argument is rejected here before its
    // name is checked.
    if (i + 1 >= argc) return Usage(std::string(name) + ": unknown option or no value");
    const std::string_view value = argv[++i];
    bool good = true;
    if (name == "--kind") {
      good = value == "app" || value == "data";
      kind = value == "app" ? Kind::Application : Kind::Data;
    } else if (name == "--out") {
      out = value;
      good = !out.empty();
    } else if (name == "--size") {
      // A size of 0 is accepted and gives an image with headers and end records only.
      size = ToNumber<std::size_t>(value, 0, kMaxSize);
      good = size.has_value();
    } else if (name == "--record-bytes") {
      const auto n = ToNumber<std::size_t>(value, 1, kMaxRecordBytes);
      good = n.has_value();
      if (good) recipe.recordBytes = *n;
    } else if (name == "--seed") {
      // The seed may be any 64-bit value, 0 included.
      const auto n = ToNumber<std::uint64_t>(value, 0, UINT64_MAX);
      good = n.has_value();
      if (good) recipe.seed = *n;
    } else if (name == "--sections") {
      const auto n = ToNumber<int>(value, 1, 64);
      good = n.has_value();
      if (good) recipe.sections = *n;
    } else {
      return Usage(std::string(name) + ": unknown option");
    }
    if (!good) return Usage(std::string(name) + ": bad value '" + std::string(value) + "'");
  }
  if (!kind || out.empty()) return Usage("--kind and --out are required");
  // This is checked after the loop because --sections may come before or after --kind.
  if (*kind == Kind::Application && recipe.sections != 1) {
    return Usage("--sections: an application image has one section");
  }
  recipe.kind = *kind;
  // Without --size, DefaultSize gives 262144 bytes for an application and 65536 for data.
  recipe.size = size.value_or(DefaultSize(*kind));

  // The file is truncated so that a shorter image leaves no old tail behind.
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file << MakeImage(recipe);
  file.close();
  // Checked after close, so this one test catches a failed open, a failed write and a failed final
  // flush.
  if (!file) {
    std::fprintf(stderr, "qv5713-mkimage: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
