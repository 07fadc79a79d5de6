/*
 * Checks the plain bulletin's text as monoBulletinText returns it, without writing a file.
 * Expected texts are put together from the constants and rowLine below; the first test measures
 * those constants against their columns, and the others rely on them. Most tests split the result
 * into lines and look at fixed positions. With a column header present the rows begin at index 4,
 * and six lines always follow the last row.
 */
#include <gtest/gtest.h>

#include "bulletins/arrivals_builder.h"
#include "bulletins/bulletins.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {
namespace {

using test::arrivalsOf;
using test::bulletinConfig;
using test::crlfLines;
using test::ListedUser;
using test::numberedUser;
using test::numberedUsers;

// The parentheses matter: with braces the string would be the two characters whose codes are 77
// and '='.
const std::string kRule(77, '=');
const std::string kNameHeader = "     BBS USER'S NAME                      CALLING FROM            FIRST CALL ";
// One leading blank fewer than the name header makes up for the longer word, so the words to the
// right keep their columns.
const std::string kAliasHeader = "    BBS USER'S ALIAS                      CALLING FROM            FIRST CALL ";
// The trailing blanks belong to the text; stripping them breaks the expected length of 54.
const std::string kFooter = " FreshArrivalsBoard  (v 2.2)                          ";

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// The last line gets its CR LF too, so an expected text built here ends just where the bulletin
// must end.
std::string withCrlf(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// The row line of the table: columns 2-32 name, 34-64 city, 68-75 date.
std::string rowLine(const std::string& nameCell, const std::string& cityCell, const std::string& dateCell) {
  // Nothing is padded here: callers pass cells already filled to 31, 31 and 8 characters, and the
  // line then comes to 75.
  return " " + nameCell + " " + cityCell + "   " + dateCell;
}

TEST(MonoBulletin, FixedTextsStandInTheirColumns) {
  // The expected texts below, checked against the column table once.
  EXPECT_EQ(kNameHeader.size(), 77u);
  EXPECT_EQ(kAliasHeader.size(), 77u);
  EXPECT_EQ(kNameHeader.find("BBS USER'S NAME") + 1, 6u);
  EXPECT_EQ(kAliasHeader.find("BBS USER'S ALIAS") + 1, 5u);
  // The city and date headings stand in the same columns whichever name header is used.
  for (const auto& header : {kNameHeader, kAliasHeader}) {
    EXPECT_EQ(header.find("CALLING FROM") + 1, 43u);
    EXPECT_EQ(header.find("FIRST CALL") + 1, 67u);
  }
  EXPECT_EQ(kFooter.size(), 54u);
}

TEST(MonoBulletin, NoNewUsersGivesTenLinesEndingInThePauseCode) {
  // With no rows the header rule and the bottom rule stand next to each other.
  const std::string expected = withCrlf({
      " Harbor Lights - Welcomes these NEW users to the BBS!",
      kRule,
      kNameHeader,
      kRule,
      kRule,
      "                     Total New Users Since 04/01/94: 0 ",
      kRule,
      kFooter,
      " ",
      "@PAUSE@",
  });
  EXPECT_EQ(monoBulletinText(bulletinConfig(), ArrivalsList{}, 0), expected);

  // Without a column header: the same nine other lines.
  std::string withoutHeader = expected;
  // The two extra characters are the header's CR LF; leaving them in would keep an empty line in
  // its place.
  withoutHeader.erase(withoutHeader.find(kNameHeader), kNameHeader.size() + 2);
  EXPECT_EQ(crlfLines(withoutHeader).size(), 9u);
  EXPECT_EQ(monoBulletinText(bulletinConfig("Harbor Lights", "04/01/94", "x"), ArrivalsList{}, 0), withoutHeader);
}

TEST(MonoBulletin, ColumnHeaderOnlyForExactlyOneOfTheFourLetters) {
  struct Case {
    std::string nameChoice;
    std::string header;  // empty: no header line
  };
  // The comparison covers the entire value, so a longer word or a stray blank gives no header even
  // when a valid letter is in it.
  const Case cases[] = {
      {"R", kNameHeader}, {"r", kNameHeader}, {"A", kAliasHeader}, {"a", kAliasHeader}, {"", ""},
      {"x", ""},          {"ALIAS", ""},      {"A ", ""},          {" R", ""},          {"Real", ""},
  };
  for (const auto& c : cases) {
    // The expected lines are built in order, since the optional header sits between the top rule
    // and the header rule.
    std::vector<std::string> lines = {" BBS - Welcomes these NEW users to the BBS!", kRule};
    if (!c.header.empty()) lines.push_back(c.header);
    // "Ann Example" has 11 characters and "Dover" 5, so 20 and 26 blanks fill their cells to 31.
    lines.insert(lines.end(), {kRule, rowLine("Ann Example" + spaces(20), "Dover" + spaces(26), "04/05/94"), kRule,
                               "                     Total New Users Since 04/01/94: 1 ", kRule, kFooter, " ",
                               "@PAUSE@"});
    const std::string got =
        monoBulletinText(bulletinConfig("BBS", "04/01/94", c.nameChoice), arrivalsOf({{"Ann Example", "Dover", "04/05/94"}}), 1);
    EXPECT_EQ(crlfLines(got), lines) << "nameChoice \"" << c.nameChoice << '"';
    EXPECT_EQ(crlfLines(got).size(), c.header.empty() ? 10u : 11u);
  }
}

TEST(MonoBulletin, OneUserIsOneRowLineBetweenTheHeaderRuleAndTheBottomRule) {
  // The row is spelled out here and not built with rowLine, so a mistake in that helper cannot
  // hide a matching one in the bulletin.
  const std::string expected = withCrlf({
      " Harbor Lights - Welcomes these NEW users to the BBS!",
      kRule,
      kNameHeader,
      kRule,
      " Ann Example                     Little Rock, AR                   04/05/94",
      kRule,
      "                     Total New Users Since 04/01/94: 1 ",
      kRule,
      kFooter,
      " ",
      "@PAUSE@",
  });
  const std::string got = monoBulletinText(bulletinConfig(), arrivalsOf({{"Ann Example", "Little Rock, AR", "04/05/94"}}), 1);
  EXPECT_EQ(got, expected);
  const std::string row = crlfLines(got).at(4);
  EXPECT_EQ(row.size(), 75u);
  EXPECT_EQ(row.find("Ann") + 1, 2u);
  EXPECT_EQ(row.find("Little") + 1, 34u);
  EXPECT_EQ(row.find("04/05/94") + 1, 68u);
}

TEST(MonoBulletin, ListsTheFirst125RowsAndTheWholeCount) {
  struct Case {
    int users;
    std::int64_t foundCount;
  };
  // 125 just fills the table; 300 overflows it, which must cut the rows but not the total.
  for (const Case c : {Case{125, 125}, Case{300, 300}}) {
    const std::vector<std::string> lines =
        crlfLines(monoBulletinText(bulletinConfig(), arrivalsOf(numberedUsers(c.users)), c.foundCount));
    // The count is asserted because the lines are indexed up to 130 below.
    ASSERT_EQ(lines.size(), 10u + 125u) << c.users;
    for (int k = 1; k <= 125; ++k) {
      ListedUser user = numberedUser(k);
      // User k stands at index 3 + k, so the rows fill indexes 4 to 128 and the bottom rule
      // follows at 129.
      EXPECT_EQ(lines[3 + k], rowLine(padToWidth(user.name, 31), padToWidth(user.city, 31), user.firstCall)) << k;
    }
    EXPECT_EQ(lines[129], kRule);
    EXPECT_EQ(lines[130], "                     Total New Users Since 04/01/94: " + std::to_string(c.foundCount) + " ");
    EXPECT_EQ(lines.back(), "@PAUSE@");
  }
}

TEST(MonoBulletin, RowTestLooksAtTheWholeNameCellOfEveryRow) {
  // The first byte of the name that is not a space decides: below 32 the row is dropped, otherwise
  // it is listed. A name of nothing but spaces has no such byte and is listed.
  ArrivalsList list = arrivalsOf({
      {"Ann", "Dover", "04/01/94"},
      {"", "Nowhere", "04/02/94"},          // blank name: listed
      {"\tTabby", "Tabtown", "04/03/94"},   // begins below 32: not listed
      {" \tSpaced", "Gap", "04/04/94"},     // space, then below 32: not listed
      {" x", "Lead", "04/05/94"},           // space, then a letter: listed
      {"Unfilled", "-", "-"},               // made all NUL below
      {"Zed", "Zurich", "04/07/94"},        // after the skipped rows: listed
  });
  // arrivalsOf fills each row it is given, so the sixth is reset afterwards to stand for one that
  // was never filled.
  list.rows[5] = ArrivalsRow{};
  const std::vector<std::string> lines = crlfLines(monoBulletinText(bulletinConfig(), list, 7));
  // Cuts away the four lines before the rows and the six after them: bottom rule, total, rule,
  // footer, spacer and pause code.
  const std::vector<std::string> rows(lines.begin() + 4, lines.end() - 6);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      rowLine(padToWidth("Ann", 31), padToWidth("Dover", 31), "04/01/94"),
                      rowLine(spaces(31), padToWidth("Nowhere", 31), "04/02/94"),
                      rowLine(padToWidth(" x", 31), padToWidth("Lead", 31), "04/05/94"),
                      rowLine(padToWidth("Zed", 31), padToWidth("Zurich", 31), "04/07/94"),
                  }));
}

TEST(MonoBulletin, ControlBytesInCellsReachTheFileAsSpaces) {
  // The literal before "Del first" is split because D and e are hex digits and would otherwise be
  // read as part of the escape.
  const std::vector<std::string> lines = crlfLines(monoBulletinText(
      bulletinConfig(),
      arrivalsOf({
          {"Evil\x1b[2JName", "Bad\x07Town\x7f", "04/0\x01/94"},
          {"\x7f" "Del first", "Here", "04/02/94"},           // 127 sorts above two spaces: listed
          {"Jos\xe9 M\xfcller", "K\xf6ln", "04/03/94"},        // 8-bit text kept
      }),
      3));
  const std::vector<std::string> rows(lines.begin() + 4, lines.end() - 6);
  // Each control byte becomes one space, so cells keep their width and later columns do not move.
  // The escape byte goes but its "[2J" stays as harmless-looking plain text; bytes from 128 up
  // pass unchanged.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      rowLine(padToWidth("Evil [2JName", 31), padToWidth("Bad Town ", 31), "04/0 /94"),
                      rowLine(padToWidth(" Del first", 31), padToWidth("Here", 31), "04/02/94"),
                      rowLine(padToWidth("Jos\xe9 M\xfcller", 31), padToWidth("K\xf6ln", 31), "04/03/94"),
                  }));
}

TEST(MonoBulletin, TitleAndTotalCarryTheConfiguredTextsWhole) {
  const std::string longName(60, 'L');
  struct Case {
    std::string bbsName, sinceDate, title, total;
  };
  // An empty BBS name leaves two blanks before the dash, the line's own and the one after the
  // name. Blanks around the since date are kept, so two stand before "April" and one before the
  // colon.
  const Case cases[] = {
      {"", "04/01/94", "  - Welcomes these NEW users to the BBS!", "                     Total New Users Since 04/01/94: 7 "},
      {longName, "04/01/94", " " + longName + " - Welcomes these NEW users to the BBS!",
       "                     Total New Users Since 04/01/94: 7 "},
      {"BBS", "", " BBS - Welcomes these NEW users to the BBS!", "                     Total New Users Since : 7 "},
      {"BBS", " April 1st, 1994 ", " BBS - Welcomes these NEW users to the BBS!",
       "                     Total New Users Since  April 1st, 1994 : 7 "},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines =
        crlfLines(monoBulletinText(bulletinConfig(c.bbsName, c.sinceDate), ArrivalsList{}, 7));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], c.title);
    // The fixed part of the title is 40 characters, so the 60-letter name gives 100 with nothing
    // cut at the screen's edge.
    EXPECT_EQ(lines[0].size(), 40 + c.bbsName.size());
    EXPECT_EQ(lines[5], c.total);
    // 43 characters precede the date; a colon, a blank with the single digit, and a closing blank
    // follow it. With 04/01/94 that is 43 + 8 + 4 = 55.
    EXPECT_EQ(lines[5].size(), 43 + c.sinceDate.size() + 1 + 2 + 1);
  }
}

TEST(MonoBulletin, CountOutsideTheNumberRangeIsAFailure) {
  EXPECT_THROW(monoBulletinText(bulletinConfig(), ArrivalsList{}, 10'000'000), Failure);
  // Searching from the date through to the line end shows that the seven digits are neither cut
  // nor padded, and that one blank follows them.
  EXPECT_NE(monoBulletinText(bulletinConfig(), ArrivalsList{}, 9'999'999).find("04/01/94: 9999999 \r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace arrivo
