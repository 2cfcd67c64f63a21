/*
 * Builds a deterministic S-record image. An S0 header carries the area's name. Each section then
 * gets S3 records of pseudo-random bytes, closed by an S7 record holding the section's base. The
 * application is one section at kApplicationBase. Data sections are spaced evenly from kDataBase,
 * with the bytes split across them as evenly as possible.
 */
#include "SampleImage.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "SRecordLine.h"
#include "SplitMix64.h"

namespace qv::mkimage {

std::size_t DefaultSize(Kind kind) { return kind == Kind::Application ? 256 * 1024 : 64 * 1024; }

std::string SRecord(char type, std::uint32_t address, int addressBytes,
                    std::span<const std::uint8_t> data) {
  return tools::SRecordLine(type, address, addressBytes, data);
}

std::string MakeImage(const SampleRecipe& recipe) {
  const bool application = recipe.kind == Kind::Application;
  const std::size_t sections = application ? 1 : static_cast<std::size_t>(recipe.sections);
  constexpr std::string_view kApplicationName = "QV5713 APPLICATION";
  constexpr std::string_view kDataName = "QV5713 PROGRAMS";
  const std::string_view name = application ? kApplicationName : kDataName;

  std::string text = SRecord(
      '0', 0, 2, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));

  // largest is the size rounded up over the sections, and stride rounds that up to whole
  // alignments, at least one. Example: 65536 bytes in 3 sections gives largest 21846 and stride
  // 0x10000, so the sections start at 0x400000, 0x410000 and 0x420000.
  const std::size_t largest = (recipe.size + sections - 1) / sections;
  const std::size_t stride =
      std::max<std::size_t>(1, (largest + kSectionAlignment - 1) / kSectionAlignment) *
      kSectionAlignment;
  // A single state runs through all sections, so later sections continue the sequence rather than
  // repeat it.
  std::uint64_t state = recipe.seed;
  std::vector<std::uint8_t> data;
  for (std::size_t s = 0; s < sections; ++s) {
    const std::uint32_t base = application
                                   ? kApplicationBase
                                   : static_cast<std::uint32_t>(kDataBase + s * stride);
    // The first size % sections sections take one extra byte, so 10 bytes over 3 sections gives 4,
    // 3 and 3.
    std::size_t left = recipe.size / sections + (s < recipe.size % sections ? 1 : 0);
    std::uint32_t address = base;
    while (left > 0) {
      data.resize(std::min(left, recipe.recordBytes));
      // Each byte is the top eight bits of the next SplitMix64 number.
      for (auto& b : data) b = static_cast<std::uint8_t>(tools::SplitMix64(state) >> 56);
      text += SRecord('3', address, 4, data);
      address += static_cast<std::uint32_t>(data.size());
      left -= data.size();
    }
    // The end record carries the section's base as its start address and no data.
    text += SRecord('7', base, 4, {});
  }
  return text;
}

}  // namespace qv::mkimage
