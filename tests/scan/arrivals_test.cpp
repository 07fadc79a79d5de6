/*
 * Checks how three work files of quoted lines become the columns of the arrivals list, and which
 * rows then count as filled. Each loading test writes the names, cities and first-call dates
 * through the fixture, calls loadArrivalsList and compares whole cells, padding included. An empty
 * value gives a cell of spaces while an absent one leaves NULs, and rowInUse relies on that
 * difference in the name cell.
 */
#include "scan/arrivals.h"

#include <gtest/gtest.h>

#include "scan/work_files.h"
#include "support/cells.h"
#include "support/lines.h"
#include "support/scratch.h"
#include "system/failure.h"

namespace arrivo {
namespace {

using test::cellText;
using test::quotedLines;

ArrivalsRow rowWithName(const std::string& name) {
  ArrivalsRow row;
  // No bounds check here: a text longer than the name cell would write past it, so the cases pad
  // to exactly 31 bytes.
  std::copy(name.begin(), name.end(), row.name.begin());
  return row;
}

TEST(RowInUse, NameCellAgainstTwoSpaces) {
  struct Case {
    const char* what;
    ArrivalsRow row;
    bool inUse;
  };
  // The outcomes fit comparing the first two bytes, as unsigned values, with two spaces: equal or
  // above is in use. Space then TAB (32, 9) falls below; byte 0xE9 is above, though as a signed
  // char it would be negative.
  const Case cases[] = {
      {"unfilled row", ArrivalsRow{}, false},
      {"empty name: 31 spaces", rowWithName(std::string(31, ' ')), true},
      {"a name", rowWithName("Ann Lee" + std::string(24, ' ')), true},
      {"two spaces then a name", rowWithName("  Ann" + std::string(26, ' ')), true},
      {"name beginning with TAB", rowWithName("\tAnn" + std::string(27, ' ')), false},
      {"space then TAB", rowWithName(" \tAnn" + std::string(26, ' ')), false},
      {"space then a control byte", rowWithName(" \x01" + std::string(29, ' ')), false},
      {"8-bit first byte", rowWithName("\xe9lo" + std::string(28, ' ')), true},
  };
  for (const auto& c : cases) EXPECT_EQ(rowInUse(c.row), c.inUse) << c.what;
}

struct LoadArrivals : testing::Test {
  test::ScratchDir scratch;

  // The arguments follow the order of kWorkFileNames: names, cities, dates.
  void writeWorkFiles(const std::string& names, const std::string& cities, const std::string& dates) {
    test::writeFile(kWorkFileNames[0], names);
    test::writeFile(kWorkFileNames[1], cities);
    test::writeFile(kWorkFileNames[2], dates);
  }
};

TEST_F(LoadArrivals, RowsFilledInFileOrderAndTheRestNul) {
  writeWorkFiles(quotedLines({"Ann", "", "Cy, Jr."}), quotedLines({"Little Rock, AR", "Hope", "  Dover"}),
                 quotedLines({"04/05/94", "4/5/94", "04/05/1994"}));
  ArrivalsList list = loadArrivalsList();
  EXPECT_EQ(cellText(list.rows[0].name), "Ann" + std::string(28, ' '));
  EXPECT_EQ(cellText(list.rows[1].name), std::string(31, ' '));
  EXPECT_EQ(cellText(list.rows[2].name), "Cy, Jr." + std::string(24, ' '));
  EXPECT_EQ(cellText(list.rows[0].city), "Little Rock, AR" + std::string(16, ' '));
  EXPECT_EQ(cellText(list.rows[2].city), "  Dover" + std::string(24, ' '));
  // Date cells hold 8 bytes: a shorter text is padded with spaces, and "04/05/1994" is cut to
  // "04/05/19".
  EXPECT_EQ(cellText(list.rows[0].firstCall), "04/05/94");
  EXPECT_EQ(cellText(list.rows[1].firstCall), "4/5/94  ");
  EXPECT_EQ(cellText(list.rows[2].firstCall), "04/05/19");
  // Row 1 has an empty name, yet counts because its cell is spaces and not NULs.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(rowInUse(list.rows[i])) << i;
  const ArrivalsRow unfilled{};
  for (std::size_t i = 3; i < kListRows; ++i) {
    EXPECT_EQ(cellText(list.rows[i].name), cellText(unfilled.name)) << i;
    EXPECT_EQ(cellText(list.rows[i].city), cellText(unfilled.city)) << i;
    EXPECT_EQ(cellText(list.rows[i].firstCall), cellText(unfilled.firstCall)) << i;
  }
}

TEST_F(LoadArrivals, EmptyWorkFilesListNobody) {
  writeWorkFiles("", "", "");
  ArrivalsList list = loadArrivalsList();
  for (const ArrivalsRow& row : list.rows) EXPECT_FALSE(rowInUse(row));
}

TEST_F(LoadArrivals, OnlyTheFirst125ValuesAreRead) {
  std::vector<std::string> names;
  for (int k = 1; k <= 200; ++k) names.push_back("User " + std::to_string(k));
  // A 126th value that could not be read would fail the load.
  writeWorkFiles(quotedLines(names), quotedLines(names) + "   ", quotedLines(names));
  ArrivalsList list = loadArrivalsList();
  // Index 124 is the 125th row; "User 125" is 8 bytes, so 23 spaces fill the cell.
  EXPECT_EQ(cellText(list.rows[124].name), "User 125" + std::string(23, ' '));
}

TEST_F(LoadArrivals, ColumnsAreFilledIndependently) {
  // A byte 26 ends the city file early; the other columns go on.
  writeWorkFiles(quotedLines({"A", "B", "C"}), "\"Here\"\r\n\"The\x1a" "re\"\r\n\"Gone\"\r\n", quotedLines({"1", "2", "3"}));
  ArrivalsList list = loadArrivalsList();
  EXPECT_EQ(cellText(list.rows[1].city), "The" + std::string(28, ' '));
  // NULs, not spaces: no third city was read before byte 26.
  EXPECT_EQ(cellText(list.rows[2].city), std::string(31, '\0'));
  EXPECT_EQ(cellText(list.rows[2].name), "C" + std::string(30, ' '));
  EXPECT_EQ(cellText(list.rows[2].firstCall), "3       ");
}

TEST_F(LoadArrivals, MissingWorkFileFails) {
  for (std::size_t missing = 0; missing < kWorkFileNames.size(); ++missing) {
    // All three files are written again on each pass, since the pass before removed one.
    writeWorkFiles(quotedLines({"A"}), quotedLines({"B"}), quotedLines({"C"}));
    ASSERT_EQ(::unlink(kWorkFileNames[missing]), 0);
    EXPECT_THROW(loadArrivalsList(), Failure) << kWorkFileNames[missing];
  }
}

TEST_F(LoadArrivals, FileOfOnlyBlanksIsAReadPastTheEnd) {
  // Three blanks fail where a file of no bytes simply lists nobody.
  writeWorkFiles(quotedLines({"A"}), "   ", quotedLines({"C"}));
  EXPECT_THROW(loadArrivalsList(), Failure);
}

}  // namespace
}  // namespace arrivo
