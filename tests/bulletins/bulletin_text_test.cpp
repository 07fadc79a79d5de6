// Both welcome bulletins, byte for byte: every case is one row of a table
// with the lines each writer must give for it. What callers' own cells turn
// into is in bulletin_cells_test.cpp.
#include <gtest/gtest.h>

#include "bulletins/arrivals_builder.h"
#include "bulletins/bulletins.h"
#include "support/expected_bulletins.h"
#include "support/lines.h"
#include "system/failure.h"

namespace arrivo::test {
namespace {

// Both writers' output against the lines each must give.
void expectBulletins(const Config& config, const ArrivalsList& list, std::int64_t foundCount, const Lines& plain,
                     const Lines& colour) {
  // The split comparison gives a readable difference line by line; the comparison of the raw text
  // then covers the line ends and the tail. It uses EXPECT_TRUE so that a failure prints its
  // message and not two whole files.
  const std::string mono = monoBulletinText(config, list, foundCount);
  EXPECT_EQ(crlfLines(mono), plain) << "MONO";
  EXPECT_TRUE(mono == withCrlf(plain)) << "MONO: every line ends in CR LF and nothing follows the last";
  const std::string ansi = ansiBulletinText(config, list, foundCount);
  EXPECT_EQ(crlfLines(ansi), colour) << "ANSI";
  EXPECT_TRUE(ansi == withCrlf(colour)) << "ANSI: every line ends in CR LF and nothing follows the last";
}

// Every fixed line as its reader gets it, with the length it must have
// counted out by hand, so that a slip in the texts below shows too. With an
// empty BBS name and since date, the title and the total are their fixed
// texts alone.
TEST(Bulletins, FixedLinesAreWrittenByteForByte) {
  // One row serves both writers: line picks the same index from the plain and the colour text, and
  // each expected text carries its own length.
  struct Case {
    const char* what;
    std::string nameChoice;
    std::size_t line;  // from 0
    std::string plain;
    std::size_t plainLength;
    std::string colour;
    std::size_t colourLength;
  };
  // Written out in full so that its 77 characters are checked by the length column like the other
  // texts.
  const std::string rule = "=============================================================================";
  // An escape character counts as one byte. The top rule's colour form is 4 bytes of cursor move,
  // 7 of colour and 77 of rule, 88 in all; the header rule has a colour code two bytes longer and
  // comes to 90.
  const Case cases[] = {
      {"title", "R", 0, "  - Welcomes these NEW users to the BBS!", 40,
       "\x1b[40m\x1b[2J\x1b[1C\x1b[0;1;33m\x1b[1;31m - Welcomes these NEW users to the BBS! ", 69},
      {"top rule", "R", 1, rule, 77, "\x1b[2H\x1b[1;34m" + rule, 88},
      {"name header", "R", 2, "     BBS USER'S NAME                      CALLING FROM            FIRST CALL ", 77,
       "\x1b[3H\x1b[0;30;47m     BBS USER'S NAME                      CALLING FROM            FIRST CALL ", 91},
      {"alias header", "A", 2, "    BBS USER'S ALIAS                      CALLING FROM            FIRST CALL ", 77,
       "\x1b[3H\x1b[0;30;47m    BBS USER'S ALIAS                      CALLING FROM            FIRST CALL ", 91},
      {"header rule", "R", 3, rule, 77, "\x1b[4H\x1b[0;1;34m" + rule, 90},
      {"bottom rule", "R", 4, rule, 77, "\x1b[1;34m" + rule, 84},
      {"total", "R", 5, "                     Total New Users Since : 0 ", 47,
       "\x1b[0;36m                     Total New Users Since \x1b[1;33m\x1b[0;36m:\x1b[1;31m 0 ", 75},
      {"closing rule", "R", 6, rule, 77, "\x1b[1;34m" + rule, 84},
      {"footer", "R", 7, " FreshArrivalsBoard  (v 2.2)                          ", 54,
       "\x1b[0;37m FreshArrivalsBoard  (v 2.2)                         ", 60},
      {"spacer", "R", 8, " ", 1, " ", 1},
      {"pause code", "R", 9, "@PAUSE@", 7, "\x1b[1;37m@PAUSE@", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is checked against itself first, so a miscounted text stops the test before it can
    // be blamed on a writer.
    ASSERT_EQ(c.plain.size(), c.plainLength);
    ASSERT_EQ(c.colour.size(), c.colourLength);
    // An empty list leaves no row lines, so the bottom rule follows the header rule directly and
    // the line numbers in the table stay fixed.
    const Config config = testConfig("", "", c.nameChoice);
    const Lines mono = crlfLines(monoBulletinText(config, ArrivalsList{}, 0));
    const Lines ansi = crlfLines(ansiBulletinText(config, ArrivalsList{}, 0));
    // The count is asserted because the lines are indexed unchecked just below.
    ASSERT_EQ(mono.size(), 10u);
    ASSERT_EQ(ansi.size(), 10u);
    EXPECT_EQ(mono[c.line], c.plain) << "MONO";
    EXPECT_EQ(ansi[c.line], c.colour) << "ANSI";
  }
}

// The words of the header stand over the cells of the rows.
TEST(Bulletins, HeaderWordsStandOverTheirColumns) {
  for (const char* nameChoice : {"R", "A"}) {
    // Index 2 is the third line, after the title and the top rule.
    const std::string header = crlfLines(monoBulletinText(testConfig("", "", nameChoice), ArrivalsList{}, 0))[2];
    // find counts from 0 and columns from 1, hence the added one. The alias heading is one letter
    // longer and starts one column earlier, so both headings end in column 20.
    EXPECT_EQ(header.find("BBS USER'S") + 1, nameChoice[0] == 'R' ? 6u : 5u) << nameChoice;
    EXPECT_EQ(header.find("CALLING FROM") + 1, 43u) << nameChoice;
    EXPECT_EQ(header.find("FIRST CALL") + 1, 67u) << nameChoice;
  }
  // With a column header present, four lines come before the first row: title, rule, header, rule.
  const Lines mono = crlfLines(monoBulletinText(
      testConfig(), arrivalsOf({{"Ann Example", "Little Rock, AR", "04/05/94"}}), 1));
  const std::string& row = mono.at(4);
  // One blank, 31 for the name, one blank, 31 for the city, three blanks and 8 for the date make
  // 75.
  EXPECT_EQ(row.size(), 75u);
  EXPECT_EQ(row.find("Ann") + 1, 2u);
  EXPECT_EQ(row.find("Little") + 1, 34u);
  EXPECT_EQ(row.find("04/05/94") + 1, 68u);
}

// Expected rows for users 1 to count, drawn from the same numberedUser that supplies the input
// lists. k is both the user's number and the row's place, which the colour bulletin needs for its
// cursor move and colour.
std::vector<WrittenRow> numberedRows(int count) {
  std::vector<WrittenRow> rows;
  for (int k = 1; k <= count; ++k) {
    const ListedUser user = numberedUser(k);
    rows.push_back(writtenRow(k, user.name, user.city, user.firstCall));
  }
  return rows;
}

TEST(Bulletins, WholeFiles) {
  // foundCount is separate from the list on purpose: the total line prints it as given, even where
  // it differs from the number of rows listed.
  struct Case {
    const char* what;
    Config config;
    ArrivalsList list;
    std::int64_t foundCount;
    Lines plain;
    Lines colour;
  };
  // A Frame holds what varies around the rows: BBS name, kind of header, since date and the count
  // as text.
  const Frame standard = {"Harbor Lights", Header::name, "04/01/94", "0"};
  const std::vector<WrittenRow> ann = {writtenRow(1, "Ann Example", "Little Rock, AR", "04/05/94")};
  // With the 40 characters of fixed title text the line reaches 100.
  const std::string longName(60, 'L');
  // Rows 3, 5 and 6 fail the row test; the others keep their own numbers.
  const ArrivalsList skipping = withRowUnfilled(arrivalsOf({
                                                    {"Ann", "Dover", "04/01/94"},
                                                    {"", "Nowhere", "04/02/94"},         // blank name: listed
                                                    {"\tTabby", "Tabtown", "04/03/94"},  // below 32 first
                                                    {"Dan", "Derby", "04/04/94"},
                                                    {" \tSpaced", "Gap", "04/05/94"},    // a blank, then below 32
                                                    {"Unfilled", "-", "-"},
                                                    {" x", "Lead", "04/07/94"},          // a blank, then a letter
                                                    {"Zed", "Zurich", "04/08/94"},
                                                }),
                                                6);
  // The first argument is the place in the full list, not among the listed rows. Dan keeps place 4
  // although a row before him is dropped, so the colour bulletin puts him on screen row 8 and not
  // 7.
  const std::vector<WrittenRow> listed = {
      writtenRow(1, "Ann", "Dover", "04/01/94"), writtenRow(2, "", "Nowhere", "04/02/94"),
      writtenRow(4, "Dan", "Derby", "04/04/94"), writtenRow(7, " x", "Lead", "04/07/94"),
      writtenRow(8, "Zed", "Zurich", "04/08/94"),
  };
  // Cases with an empty list and a count of 7 or 2 look at the title and total alone. The 300-user
  // case expects the same 125 rows as the 125-user case and differs only in its total.
  const Case cases[] = {
      {"no new users", testConfig(), ArrivalsList{}, 0, plain::file(standard, {}), colour::file(standard, {})},
      {"no new users and no column header", testConfig("Harbor Lights", "04/01/94", "x"), ArrivalsList{}, 0,
       plain::file({"Harbor Lights", Header::none, "04/01/94", "0"}, {}),
       colour::file({"Harbor Lights", Header::none, "04/01/94", "0"}, {})},
      {"one new user", testConfig(), arrivalsOf({{"Ann Example", "Little Rock, AR", "04/05/94"}}), 1,
       plain::file({"Harbor Lights", Header::name, "04/01/94", "1"}, ann),
       colour::file({"Harbor Lights", Header::name, "04/01/94", "1"}, ann)},
      {"exactly 125 new users", testConfig(), arrivalsOf(numberedUsers(125)), 125,
       plain::file({"Harbor Lights", Header::name, "04/01/94", "125"}, numberedRows(125)),
       colour::file({"Harbor Lights", Header::name, "04/01/94", "125"}, numberedRows(125))},
      {"300 new users: the first 125 listed, all counted", testConfig(), arrivalsOf(numberedUsers(300)), 300,
       plain::file({"Harbor Lights", Header::name, "04/01/94", "300"}, numberedRows(125)),
       colour::file({"Harbor Lights", Header::name, "04/01/94", "300"}, numberedRows(125))},
      {"skipped rows move neither the place nor the colour of later ones", testConfig(), skipping, 8,
       plain::file({"Harbor Lights", Header::name, "04/01/94", "8"}, listed),
       colour::file({"Harbor Lights", Header::name, "04/01/94", "8"}, listed)},
      {"an empty BBS name", testConfig("", "04/01/94"), ArrivalsList{}, 7,
       plain::file({"", Header::name, "04/01/94", "7"}, {}), colour::file({"", Header::name, "04/01/94", "7"}, {})},
      {"a BBS name past the 80th column, not cut", testConfig(longName, "04/01/94"), ArrivalsList{}, 7,
       plain::file({longName, Header::name, "04/01/94", "7"}, {}),
       colour::file({longName, Header::name, "04/01/94", "7"}, {})},
      {"an empty since date", testConfig("BBS", ""), ArrivalsList{}, 7, plain::file({"BBS", Header::name, "", "7"}, {}),
       colour::file({"BBS", Header::name, "", "7"}, {})},
      {"a since date that is no date, blanks kept", testConfig("BBS", " April 1st, 1994 "), ArrivalsList{}, 7,
       plain::file({"BBS", Header::name, " April 1st, 1994 ", "7"}, {}),
       colour::file({"BBS", Header::name, " April 1st, 1994 ", "7"}, {})},
      {"the SysOp's own @ codes in the name and date are kept", testConfig("@CLS@Harbor@X0F", "@HANGUP@"),
       ArrivalsList{}, 2, plain::file({"@CLS@Harbor@X0F", Header::name, "@HANGUP@", "2"}, {}),
       colour::file({"@CLS@Harbor@X0F", Header::name, "@HANGUP@", "2"}, {})},
      {"the largest count", testConfig(), ArrivalsList{}, 9'999'999,
       plain::file({"Harbor Lights", Header::name, "04/01/94", "9999999"}, {}),
       colour::file({"Harbor Lights", Header::name, "04/01/94", "9999999"}, {})},
  };
  for (const Case& c : cases) {
    // Names the case in failures that are raised inside expectBulletins.
    SCOPED_TRACE(c.what);
    expectBulletins(c.config, c.list, c.foundCount, c.plain, c.colour);
  }
}

TEST(Bulletins, ColumnHeaderOnlyForExactlyOneOfTheFourLetters) {
  struct Case {
    std::string nameChoice;
    Header header;
  };
  // The whole value has to be the one letter, in either case. "ALIAS" and "A " begin with a valid
  // letter and still give no header, as does a letter after a blank.
  const Case cases[] = {
      {"R", Header::name},  {"r", Header::name},     {"A", Header::alias}, {"a", Header::alias},
      {"", Header::none},   {"x", Header::none},     {"ALIAS", Header::none}, {"A ", Header::none},
      {" R", Header::none}, {"Real", Header::none},
  };
  const std::vector<WrittenRow> ann = {writtenRow(1, "Ann Example", "Dover", "04/05/94")};
  for (const Case& c : cases) {
    SCOPED_TRACE("nameChoice \"" + c.nameChoice + "\"");
    const Frame frame = {"BBS", c.header, "04/01/94", "1"};
    // Caller, date and count stay the same throughout, so the choice of header is the only thing
    // that varies between cases.
    expectBulletins(testConfig("BBS", "04/01/94", c.nameChoice), arrivalsOf({{"Ann Example", "Dover", "04/05/94"}}),
                    1, plain::file(frame, ann), colour::file(frame, ann));
  }
}

// A row line's length follows from its cells and, in the colour bulletin,
// from the digits of its screen row.
TEST(Bulletins, RowLinesHaveTheirCountedLengths) {
  const ArrivalsList list = arrivalsOf(numberedUsers(125));
  const Lines mono = crlfLines(monoBulletinText(testConfig(), list, 125));
  const Lines ansi = crlfLines(ansiBulletinText(testConfig(), list, 125));
  // The ten fixed lines plus 125 rows.
  ASSERT_EQ(mono.size(), 135u);
  ASSERT_EQ(ansi.size(), 135u);
  // i is the place from 1, and its line has index 3 + i. The colour line moves the cursor to
  // screen row i + 4, so places 1 to 5 need one digit (rows 5 to 9), places 6 to 95 two and the
  // rest three; each further digit adds one byte.
  for (std::size_t i = 1; i <= 125; ++i) {
    EXPECT_EQ(mono[3 + i].size(), 75u) << i;
    // For place 1 the cursor move takes 4 bytes, the blank 1 and the colour code 7. The 74 bytes
    // of the plain row after its first blank follow, which gives 86.
    EXPECT_EQ(ansi[3 + i].size(), i <= 5 ? 86u : i <= 95 ? 87u : 88u) << i;
  }
  // Odd places are written in 0;32 and even ones in 1;37. Both codes are equally long, so the
  // colour never changes a line's length.
  EXPECT_EQ(ansi[4].substr(0, 12), "\x1b[5H \x1b[0;32m");
  EXPECT_EQ(ansi[5].substr(0, 12), "\x1b[6H \x1b[1;37m");
  // Place 125 is odd again. Its screen row has three digits, so the prefix is 14 bytes and not 12.
  EXPECT_EQ(ansi[128].substr(0, 14), "\x1b[129H \x1b[0;32m");
}

TEST(Bulletins, CountOutsideTheNumberRangeIsAFailure) {
  // One above the 9999999 that WholeFiles still expects to be written. The list is empty, so only
  // the count can cause the failure, and both writers must refuse it.
  EXPECT_THROW(monoBulletinText(testConfig(), ArrivalsList{}, 10'000'000), Failure);
  EXPECT_THROW(ansiBulletinText(testConfig(), ArrivalsList{}, 10'000'000), Failure);
}

}  // namespace
}  // namespace arrivo::test
