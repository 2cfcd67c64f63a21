#include "upgrade/TextToInt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qv {
namespace {

struct Case {
  std::string text;
  std::optional<std::int32_t> value;
};

class TextToIntCases : public ::testing::TestWithParam<Case> {};

TEST_P(TextToIntCases, ConvertsOrRefuses) {
  EXPECT_EQ(TextToInt(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextToIntCases,
    ::testing::Values(
        Case{"37", 37}, Case{"  37", 37}, Case{"+37", 37}, Case{"-37", -37}, Case{"0", 0},
        Case{"007", 7},
        // Hexadecimal after "$", "x" or "0x", either letter case of the digits.
        Case{"$25", 37}, Case{"x25", 37}, Case{"X1f", 31}, Case{"0x25", 37}, Case{"0XfF", 255},
        Case{"-$10", -16}, Case{" $7FFFFFFF", 2147483647},
        // The 32-bit signed range, and one past either end.
        Case{"2147483647", 2147483647}, Case{"-2147483648", -2147483647 - 1},
        Case{"2147483648", std::nullopt}, Case{"-2147483649", std::nullopt},
        Case{"$80000000", std::nullopt}, Case{"99999999999999999999", std::nullopt},
        // Nothing may follow the digits, and something must be there.
        Case{"", std::nullopt}, Case{"   ", std::nullopt}, Case{"37 ", std::nullopt},
        Case{"3 7", std::nullopt}, Case{"37\r", std::nullopt}, Case{"+", std::nullopt},
        Case{"-", std::nullopt}, Case{"$", std::nullopt}, Case{"0x", std::nullopt},
        Case{"1.", std::nullopt}, Case{".", std::nullopt}, Case{"A", std::nullopt},
        Case{"\t37", std::nullopt}, Case{"- 5", std::nullopt}, Case{"$-5", std::nullopt}));

}  // namespace
}  // namespace qv
