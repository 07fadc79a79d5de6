/*
 * Checks the colour bulletin byte for byte against lines the tests put together themselves. The
 * constants and helpers at the top hold those expected lines; the tests pass a configuration, an
 * arrivals list and a count to ansiBulletinText, then compare the whole text or the lines
 * crlfLines splits it into. With a column header, the rows begin at line index 4 and six lines
 * follow the last one; the fixed indexes below depend on that. A row's screen position and colour
 * both come from its number in the list.
 */
#include <gtest/gtest.h>

#include "bulletins/arrivals_builder.h"
#include "bulletins/bulletins.h"

namespace arrivo {
namespace {

using test::arrivalsOf;
using test::bulletinConfig;
using test::crlfLines;
using test::ListedUser;
using test::numberedUser;
using test::numberedUsers;

// As wide as the visible part of a column header: its 91 bytes less 14 of escape sequences leave
// 77.
const std::string kEquals(77, '=');
const std::string kNameHeader =
    "\x1b[3H\x1b[0;30;47m     BBS USER'S NAME                      CALLING FROM            FIRST CALL ";
// One leading blank fewer than in kNameHeader, as ALIAS is a letter longer than NAME; the columns
// after it stay in place.
const std::string kAliasHeader =
    "\x1b[3H\x1b[0;30;47m    BBS USER'S ALIAS                      CALLING FROM            FIRST CALL ";
const std::string kTopRule = "\x1b[2H\x1b[1;34m" + kEquals;
const std::string kHeaderRule = "\x1b[4H\x1b[0;1;34m" + kEquals;
// Carries no screen position, unlike the two rules above: it follows the rows, so where it lands
// depends on how many were written.
const std::string kPlainRule = "\x1b[1;34m" + kEquals;
const std::string kFooter = "\x1b[0;37m FreshArrivalsBoard  (v 2.2)                         ";
const std::string kPause = "\x1b[1;37m@PAUSE@";

std::string title(const std::string& bbsName) {
  return "\x1b[40m\x1b[2J\x1b[1C\x1b[0;1;33m" + bbsName + "\x1b[1;31m - Welcomes these NEW users to the BBS! ";
}

// The count is followed by a blank, so the line ends in "0 " for no users; the length checks add 2
// for a one-digit count.
std::string total(const std::string& sinceDate, std::int64_t count) {
  return "\x1b[0;36m                     Total New Users Since \x1b[1;33m" + sinceDate + "\x1b[0;36m:\x1b[1;31m " +
         std::to_string(count) + " ";
}

// Row i's line: its own position and its own colour, whatever came before.
std::string rowLine(int i, const std::string& nameCell, const std::string& cityCell, const std::string& dateCell) {
  // Four lines stand above the list, so row 1 goes to screen row 5. Odd rows are green and even
  // ones bold white: row 2 starts with "\x1b[6H \x1b[1;37m".
  return "\x1b[" + std::to_string(i + 4) + "H " + (i % 2 == 1 ? "\x1b[0;32m" : "\x1b[1;37m") + nameCell + " " +
         cityCell + "   " + dateCell;
}

std::string rowLine(int i, const ListedUser& user) {
  return rowLine(i, padToWidth(user.name, 31), padToWidth(user.city, 31), padToWidth(user.firstCall, 8));
}

// The last line gets its CR LF too, as the bulletin ends with one.
std::string withCrlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// Guards the expected texts themselves: a blank lost from a constant would otherwise look like a
// fault in the bulletin. For example, kTopRule is 4 bytes of position, 7 of colour and 77 equals
// signs, 88 in all.
TEST(AnsiBulletin, FixedLinesHaveTheirCountedLengths) {
  EXPECT_EQ(title("").size(), 69u);
  EXPECT_EQ(kTopRule.size(), 88u);
  EXPECT_EQ(kNameHeader.size(), 91u);
  EXPECT_EQ(kAliasHeader.size(), 91u);
  EXPECT_EQ(kHeaderRule.size(), 90u);
  EXPECT_EQ(kPlainRule.size(), 84u);
  EXPECT_EQ(total("", 0).size(), 73u + 2u);
  EXPECT_EQ(kFooter.size(), 60u);
  EXPECT_EQ(kPause.size(), 14u);
}

TEST(AnsiBulletin, NoNewUsersGivesTenLinesEndingInThePauseCode) {
  // Title, header and total are spelled out here instead of taken from title() and total(), so
  // that a mistake in those helpers shows up as well.
  const std::string expected =
      "\x1b[40m\x1b[2J\x1b[1C\x1b[0;1;33mHarbor Lights\x1b[1;31m - Welcomes these NEW users to the BBS! \r\n"
      "\x1b[2H\x1b[1;34m" + kEquals + "\r\n"
      "\x1b[3H\x1b[0;30;47m     BBS USER'S NAME                      CALLING FROM            FIRST CALL \r\n"
      "\x1b[4H\x1b[0;1;34m" + kEquals + "\r\n"
      "\x1b[1;34m" + kEquals + "\r\n"
      "\x1b[0;36m                     Total New Users Since \x1b[1;33m04/01/94\x1b[0;36m:\x1b[1;31m 0 \r\n"
      "\x1b[1;34m" + kEquals + "\r\n"
      "\x1b[0;37m FreshArrivalsBoard  (v 2.2)                         \r\n"
      " \r\n"
      "\x1b[1;37m@PAUSE@\r\n";
  EXPECT_EQ(ansiBulletinText(bulletinConfig(), ArrivalsList{}, 0), expected);

  // Without a column header: the same nine other lines.
  std::string withoutHeader = expected;
  // The 2 takes the header's CR LF along; without it an empty line would stay behind.
  withoutHeader.erase(withoutHeader.find(kNameHeader), kNameHeader.size() + 2);
  EXPECT_EQ(crlfLines(withoutHeader).size(), 9u);
  EXPECT_EQ(ansiBulletinText(bulletinConfig("Harbor Lights", "04/01/94", "x"), ArrivalsList{}, 0), withoutHeader);
}

TEST(AnsiBulletin, ColumnHeaderOnlyForExactlyOneOfTheFourLetters) {
  struct Case {
    std::string nameChoice;
    std::string header;  // empty: none, the top rule is followed by the header rule
  };
  // The choice must match as a whole string: "A " and "Real" begin with a valid letter and still
  // give no header.
  const Case cases[] = {
      {"R", kNameHeader}, {"r", kNameHeader}, {"A", kAliasHeader}, {"a", kAliasHeader}, {"", ""},
      {"x", ""},          {"ALIAS", ""},      {"A ", ""},          {" R", ""},          {"Real", ""},
  };
  const ListedUser ann{"Ann Example", "Dover", "04/05/94"};
  for (const auto& c : cases) {
    std::vector<std::string> lines = {title("BBS"), kTopRule};
    if (!c.header.empty()) lines.push_back(c.header);
    // Row 1 is expected at screen row 5 with or without the header, since rows are placed by
    // absolute position and do not move up.
    lines.insert(lines.end(),
                 {kHeaderRule, rowLine(1, ann), kPlainRule, total("04/01/94", 1), kPlainRule, kFooter, " ", kPause});
    EXPECT_EQ(ansiBulletinText(bulletinConfig("BBS", "04/01/94", c.nameChoice), arrivalsOf({ann}), 1), withCrlf(lines))
        << "nameChoice \"" << c.nameChoice << '"';
  }
}

TEST(AnsiBulletin, OneUserGoesToScreenRow5InGreenFollowedByTheBottomRule) {
  const std::string got =
      ansiBulletinText(bulletinConfig(), arrivalsOf({{"Ann Example", "Little Rock, AR", "04/05/94"}}), 1);
  const std::vector<std::string> lines = crlfLines(got);
  // The ten lines of an empty bulletin and one row.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[4],
            "\x1b[5H \x1b[0;32mAnn Example                     Little Rock, AR                   04/05/94");
  // 4 bytes of position, a blank, 7 of colour, then 31 + 1 + 31 + 3 + 8 for the cells and the gaps
  // between them.
  EXPECT_EQ(lines[4].size(), 86u);
  EXPECT_EQ(lines[5], kPlainRule);
  EXPECT_EQ(lines[6], total("04/01/94", 1));
}

TEST(AnsiBulletin, ListsTheFirst125RowsAtTheirOwnPositionsAndTheWholeCount) {
  // 125 users fill the list exactly; 300 show that the rows stop there while the total line still
  // gives 300.
  for (std::int64_t users : {125, 300}) {
    const std::vector<std::string> lines =
        crlfLines(ansiBulletinText(bulletinConfig(), arrivalsOf(numberedUsers(static_cast<int>(users))), users));
    ASSERT_EQ(lines.size(), 10u + 125u) << users;
    for (int i = 1; i <= 125; ++i) {
      // Row 1 is at index 4, after the title, top rule, column header and header rule.
      const std::string& line = lines[3 + i];
      EXPECT_EQ(line, rowLine(i, numberedUser(i))) << i;
      // The length grows with the digits of the screen row i + 4: rows 1 to 5 give one digit, 6 to
      // 95 two (row 95 is screen row 99), and 96 onwards three.
      EXPECT_EQ(line.size(), i <= 5 ? 86u : i <= 95 ? 87u : 88u) << i;
    }
    EXPECT_EQ(lines[4].substr(0, 12), "\x1b[5H \x1b[0;32m");
    EXPECT_EQ(lines[5].substr(0, 12), "\x1b[6H \x1b[1;37m");
    // Row 125 is odd, hence green, and sits at screen row 129; its three-digit position makes the
    // prefix 14 bytes instead of 12.
    EXPECT_EQ(lines[128].substr(0, 14), "\x1b[129H \x1b[0;32m");
    EXPECT_EQ(lines[129], kPlainRule);
    EXPECT_EQ(lines[130], total("04/01/94", users));
  }
}

TEST(AnsiBulletin, SkippedRowsMoveNeitherPositionNorColourOfLaterRows) {
  ArrivalsList list = arrivalsOf({
      {"Ann", "Dover", "04/01/94"},
      {"", "Nowhere", "04/02/94"},         // blank name: listed
      {"\tTabby", "Tabtown", "04/03/94"},  // begins below 32: not listed
      {"Dan", "Derby", "04/04/94"},        // still row 4: screen row 8, bold white
      {" \tSpaced", "Gap", "04/05/94"},    // space, then below 32: not listed
      {"Unfilled", "-", "-"},              // made all NUL below
      {"Zed", "Zurich", "04/07/94"},
  });
  // Index 5 is row 6. It must be cleared after arrivalsOf, which pads the cells it fills with
  // blanks and so cannot leave NUL bytes in them.
  list.rows[5] = ArrivalsRow{};
  const std::vector<std::string> lines = crlfLines(ansiBulletinText(bulletinConfig(), list, 7));
  // Drops the four lines above the rows and the six below, leaving just the listed rows however
  // many were skipped. Zed, row 7, is thus expected at screen row 11 in green although only three
  // rows come before it.
  const std::vector<std::string> rows(lines.begin() + 4, lines.end() - 6);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      rowLine(1, {"Ann", "Dover", "04/01/94"}),
                      rowLine(2, {"", "Nowhere", "04/02/94"}),
                      "\x1b[8H \x1b[1;37m" + padToWidth("Dan", 31) + " " + padToWidth("Derby", 31) + "   04/04/94",
                      "\x1b[11H \x1b[0;32m" + padToWidth("Zed", 31) + " " + padToWidth("Zurich", 31) + "   04/07/94",
                  }));
}

TEST(AnsiBulletin, ControlBytesInCellsReachTheFileAsSpaces) {
  // "\x7f" stands as a literal of its own because a \x escape takes in every hexadecimal digit
  // after it, and the D and e of "Del" are such digits.
  const std::string got = ansiBulletinText(bulletinConfig(),
                                           arrivalsOf({
                                               {"Evil\x1b[2JName", "Bad\x07Town\x7f", "04/0\x01/94"},
                                               {"\x7f" "Del first", "\x1b[5m", "\x1b\x1b\x1b"},
                                               {"Jos\xe9 M\xfcller", "K\xf6ln", "04/03/94"},
                                           }),
                                           3);
  const std::vector<std::string> lines = crlfLines(got);
  const std::vector<std::string> rows(lines.begin() + 4, lines.end() - 6);
  // Each control byte becomes one space and the rest of its sequence stays as text, so the cells
  // keep their width.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      rowLine(1, padToWidth("Evil [2JName", 31), padToWidth("Bad Town ", 31), "04/0 /94"),
                      rowLine(2, padToWidth(" Del first", 31), padToWidth(" [5m", 31), "        "),
                      rowLine(3, padToWidth("Jos\xe9 M\xfcller", 31), padToWidth("K\xf6ln", 31), "04/03/94"),
                  }));
  // Every ESC left in the file opens one of the bulletin's own sequences.
  std::size_t escapes = 0;
  // A sequence let through from a cell, such as "\x1b[2J", would pass this check for '['; the
  // exact count below is what catches it.
  for (std::size_t at = got.find('\x1b'); at != std::string::npos; at = got.find('\x1b', at + 1)) {
    ++escapes;
    EXPECT_EQ(got[at + 1], '[') << at;
  }
  // The title 5; the top rule, the header and the header rule 2 each; the
  // three rows 2 each; the total 4; the two plain rules, the footer and the
  // pause code 1 each.
  EXPECT_EQ(escapes, 5u + 3 * 2 + 3 * 2 + 4 + 2 + 1 + 1);
}

TEST(AnsiBulletin, TitleAndTotalCarryTheConfiguredTextsWhole) {
  const std::string longName(60, 'L');
  struct Case {
    std::string bbsName, sinceDate;
  };
  // The 60-byte name makes a title with 100 visible characters, which must come out uncut; the
  // last date must keep its outer blanks.
  const Case cases[] = {{"", "04/01/94"}, {longName, "04/01/94"}, {"BBS", ""}, {"BBS", " April 1st, 1994 "}};
  for (const auto& c : cases) {
    // The list is empty but the count is 7: the total comes from the argument, not from the rows.
    const std::vector<std::string> lines =
        crlfLines(ansiBulletinText(bulletinConfig(c.bbsName, c.sinceDate), ArrivalsList{}, 7));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], title(c.bbsName));
    EXPECT_EQ(lines[0].size(), 69 + c.bbsName.size());
    EXPECT_EQ(lines[5], total(c.sinceDate, 7));
    EXPECT_EQ(lines[5].size(), 73 + c.sinceDate.size() + 2);
  }
  // With an empty text the two colour sequences around it must stand side by side, with no filler
  // between them.
  EXPECT_NE(crlfLines(ansiBulletinText(bulletinConfig(""), ArrivalsList{}, 0))[0].find("\x1b[0;1;33m\x1b[1;31m - "),
            std::string::npos);
  EXPECT_NE(crlfLines(ansiBulletinText(bulletinConfig("BBS", ""), ArrivalsList{}, 0))[5].find("\x1b[1;33m\x1b[0;36m:"),
            std::string::npos);
}

}  // namespace
}  // namespace arrivo
