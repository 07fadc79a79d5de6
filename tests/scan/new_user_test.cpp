// Who is new, and the share of new users shown on row 14: the two rules of
// the scan that need no file.
#include "scan/scan.h"

#include <gtest/gtest.h>

namespace arrivo {
namespace {

TEST(IsNewUser, FirstCallAgainstSinceDate) {
  struct Case {
    const char* firstCall;
    const char* sinceDate;
    bool isNew;
  };
  const Case cases[] = {
      {"04/01/94", "04/01/94", true},   // the since date itself counts
      {"03/31/94", "04/01/94", false},
      {"12/31/94", "04/01/94", true},
      {"02/15/95", "04/01/94", true},   // a later year, whatever the month
      {"12/31/93", "04/01/94", false},  // an earlier year
      {"", "04/01/94", false},
      // Two-digit years are 1980-2079.
      {"01/01/00", "04/01/94", true},
      {"12/31/79", "04/01/94", true},
      {"12/31/80", "04/01/94", false},
      {"12/31/95", "01/01/26", false},
      {"01/01/26", "01/01/26", true},
      {"12/31/25", "01/01/26", false},
      {"02/01/27", "01/01/26", true},
      {"01/01/80", "12/31/79", false},
      // A year that is not two digits: the years, then the dates, as texts.
      {"4/1/9", "04/01/94", false},     // "/9" sorts below "94"
      {"x", "04/01/94", true},          // "x" sorts above "94"
      {"04/01/9A", "04/01/94", true},
      {"04/01/94", "04/01/XY", false},
      {"04/01/94", "", true},           // every text is >= the empty one
      {"4/01/94", "04/01/94", true},    // same year; "4" sorts above "0"
      {"04/01/94 ", "04/01/94", false},  // the year is "4 ", below "94"
  };
  for (const auto& c : cases)
    EXPECT_EQ(isNewUser(c.firstCall, sinceDateOf(c.sinceDate)), c.isNew) << c.firstCall << " since " << c.sinceDate;
}

TEST(NewUserPercentage, WholePartOfTheShareWithThePartialRecordKept) {
  struct Case {
    std::int64_t found;
    std::int64_t fileBytes;
    std::int64_t percentage;
  };
  const Case cases[] = {
      {53, 100 * 256, 53}, {1, 3 * 256, 33},  {10, 2688, 95},   {0, 256, 0},
      {7, 100 * 256, 7},   {3, 3 * 256, 100}, {32'767, 8'388'479, 99},
      {32'767, 32'767 * 256, 100},            {1, 32'767 * 256, 0},
      {0, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(newUserPercentage(c.found, UserFileLength{c.fileBytes}), c.percentage) << c.found << " of " << c.fileBytes;
}

}  // namespace
}  // namespace arrivo
