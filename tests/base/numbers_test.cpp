/*
 * Checks ParseRealPrefix and ParseIntegerPrefix, which read a number from the start of a text and
 * report how many characters they used. Leading blanks count as consumed, so "  -0.25x" uses 7. A
 * bare exponent marker is left unread, so "1e" uses 1. Text without a number gives 0 and 0, and a
 * real that is too large gives HUGE_VAL.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dunecast {
namespace {

TEST(NumbersTest, RealPrefixes) {
  struct Case {
    const char* text;
    double value;
    size_t consumed;
  } cases[] = {
      {"12.5", 12.5, 4},      {"  -0.25x", -0.25, 7}, {"+3", 3.0, 2}, {".5", 0.5, 2},
      {"5.", 5.0, 2},         {"1e3", 1000.0, 3},     {"1e", 1.0, 1}, {"2E-1z", 0.2, 4},
      {"abc", 0.0, 0},        {"-", 0.0, 0},          {".", 0.0, 0},  {"", 0.0, 0},
      {"1e999", HUGE_VAL, 5},
  };
  for (const Case& c : cases) {
    const ParsedReal parsed = ParseRealPrefix(c.text);
    EXPECT_EQ(parsed.value, c.value) << c.text;
    EXPECT_EQ(parsed.consumed, c.consumed) << c.text;
  }
}

TEST(NumbersTest, IntegerPrefixesSaturate) {
  EXPECT_EQ(ParseIntegerPrefix("289 ").value, 289);
  EXPECT_EQ(ParseIntegerPrefix("-12x").value, -12);
  EXPECT_EQ(ParseIntegerPrefix("x").consumed, 0u);
  // Thirty digits exceed int64, so the result is held at INT64_MAX and overflow is set.
  const ParsedInteger huge = ParseIntegerPrefix("123456789012345678901234567890");
  EXPECT_TRUE(huge.overflow);
  EXPECT_EQ(huge.value, INT64_MAX);
  // The most negative int64 is reached exactly, even though its digits alone exceed INT64_MAX.
  EXPECT_EQ(ParseIntegerPrefix("-9223372036854775808").value, INT64_MIN);
}

}  // namespace
}  // namespace dunecast
