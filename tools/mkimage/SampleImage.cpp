#include "SampleImage.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "SplitMix64.h"

namespace qv::mkimage {

namespace {

void AppendHex(std::string& text, std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text += kDigits[byte >> 4];
  text += kDigits[byte & 0x0F];
}

}  // namespace

std::size_t DefaultSize(Kind kind) { return kind == Kind::Application ? 256 * 1024 : 64 * 1024; }

std::string SRecord(char type, std::uint32_t address, int addressBytes,
                    std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> bytes;
  bytes.push_back(static_cast<std::uint8_t>(addressBytes + data.size() + 1));
  for (int i = addressBytes - 1; i >= 0; --i) {
    bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  }
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<std::uint8_t>(~sum));

  std::string line = {'S', type};
  for (std::uint8_t b : bytes) AppendHex(line, b);
  return line + "\r\n";
}

std::string MakeImage(const SampleRecipe& recipe) {
  const bool application = recipe.kind == Kind::Application;
  const std::size_t sections = application ? 1 : static_cast<std::size_t>(recipe.sections);
  constexpr std::string_view kApplicationName = "QV5713 APPLICATION";
  constexpr std::string_view kDataName = "QV5713 PROGRAMS";
  const std::string_view name = application ? kApplicationName : kDataName;

  std::string text = SRecord(
      '0', 0, 2, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));

  const std::size_t largest = (recipe.size + sections - 1) / sections;
  const std::size_t stride =
      std::max<std::size_t>(1, (largest + kSectionAlignment - 1) / kSectionAlignment) *
      kSectionAlignment;
  std::uint64_t state = recipe.seed;
  std::vector<std::uint8_t> data;
  for (std::size_t s = 0; s < sections; ++s) {
    const std::uint32_t base = application
                                   ? kApplicationBase
                                   : static_cast<std::uint32_t>(kDataBase + s * stride);
    std::size_t left = recipe.size / sections + (s < recipe.size % sections ? 1 : 0);
    std::uint32_t address = base;
    while (left > 0) {
      data.resize(std::min(left, recipe.recordBytes));
      for (auto& b : data) b = static_cast<std::uint8_t>(tools::SplitMix64(state) >> 56);
      text += SRecord('3', address, 4, data);
      address += static_cast<std::uint32_t>(data.size());
      left -= data.size();
    }
    text += SRecord('7', base, 4, {});
  }
  return text;
}

}  // namespace qv::mkimage
