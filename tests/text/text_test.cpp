/*
 * Pins down the text helpers by example: the byte order of compareText, the fixed width of
 * padToWidth, and the range and leading space of formatNumber.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include "system/failure.h"

namespace arrivo {
namespace {

TEST(CompareText, OrdersBytesAsUnsignedWithPrefixSmaller) {
  struct Case {
    std::string a, b;
    int sign;
  };
  // The first differing byte decides, whatever the lengths: two spaces sort above \x1f and 30
  // spaces, but below 31 spaces, where they are only a prefix.
  const Case cases[] = {
      {"R", "R", 0},
      {"R ", "R", 1},
      {"R", "r", -1},
      {"", "", 0},
      {"", "\x01", -1},
      {"  ", std::string(31, ' '), -1},
      {"  ", "\x1f" + std::string(30, ' '), 1},
      {"  ", " \t" + std::string(29, ' '), 1},
      {"\x80", "\x7f", 1},  // 8-bit bytes sort above ASCII, not below it
      {"\xff", "a", 1},
      {std::string("\0", 1), "", 1},
      {"04/01/94", "03/31/95", 1},  // month first
  };
  for (const auto& c : cases) {
    int got = compareText(c.a, c.b);
    // Reduces the result to -1, 0 or 1, as only its sign is checked.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

TEST(PadToWidth, CutsOrFillsWithSpaces) {
  EXPECT_EQ(padToWidth("abc", 8), "abc     ");
  EXPECT_EQ(padToWidth(std::string(40, 'x'), 31), std::string(31, 'x'));
  EXPECT_EQ(padToWidth("", 31), std::string(31, ' '));
  EXPECT_EQ(padToWidth("12345678", 8), "12345678");
}

// Seven digits are the most it takes; one more, or a negative number, throws Failure.
TEST(FormatNumber, SpaceThenDigitsWithinRange) {
  EXPECT_EQ(formatNumber(0), " 0");
  EXPECT_EQ(formatNumber(125), " 125");
  EXPECT_EQ(formatNumber(32767), " 32767");
  EXPECT_EQ(formatNumber(9'999'999), " 9999999");
  EXPECT_THROW(formatNumber(10'000'000), Failure);
  EXPECT_THROW(formatNumber(-1), Failure);
}

}  // namespace
}  // namespace arrivo
