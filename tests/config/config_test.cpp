/*
 * Covers the configuration from file text to Config and back, the warnings drawn from it, and the
 * since date worked out from a number of days. Most reading tests turn a string into an InputFile
 * for readConfigFrom; those that need a real arrivo.cfg use a scratch directory and readConfig.
 * configFields lists the seven values in file order, so one comparison checks them together.
 * Errors arrive as Failure, and where the wording matters the test catches it and compares the
 * reason.
 */
#include "config/config.h"

#include <chrono>
#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/config_fields.h"
#include "support/input_text.h"
#include "support/scratch.h"
#include "system/failure.h"

namespace arrivo {
namespace {

using test::configFields;

// Seven quoted values, one to a line. Their order is the file format, since a value is known only
// by its position.
const char kSetupFile[] =
    "\"My BBS\"\r\n\"Sysop\"\r\n\"USERS.DAT\"\r\n\"bull.txt\"\r\n\"bull.ans\"\r\n\"04/01/94\"\r\n\"R\"\r\n";

TEST(ReadConfig, FilesAsWrittenAndAsEditedByHand) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> values;
  };
  const std::vector<std::string> standard = {"My BBS", "Sysop", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"};
  // Values are split at commas as well as line ends. "My BBS, Inc." therefore counts as two, the
  // later ones move down a place, and the final R is never reached. An inner quote ends its value
  // in the same way: "My " is the first, and the rest of that line, quotes included, becomes the
  // second.
  const Case cases[] = {
      {"as setup writes it", kSetupFile, standard},
      {"further lines are never read", std::string(kSetupFile) + "\"extra\"\r\ngarbage,,,\r\n", standard},
      {"Ctrl-Z after the seventh value", std::string(kSetupFile) + "\x1a\"x\"", standard},
      {"unquoted lines lose outer blanks",
       "  My BBS  \r\nSysop\r\nUSERS.DAT\r\nbull.txt\r\nbull.ans\r\n04/01/94\r\nR\r\n", standard},
      {"blanks and commas survive between quotes",
       "\" A, B \"\r\n\"\"\r\n\"u\"\r\n\"m\"\r\n\"a\"\r\n\"d\"\r\n\"a\"\r\n", {" A, B ", "", "u", "m", "a", "d", "a"}},
      {"unquoted comma shifts the later values",
       "My BBS, Inc.\r\nSysop\r\nUSERS.DAT\r\nbull.txt\r\nbull.ans\r\n04/01/94\r\nR\r\n",
       {"My BBS", "Inc.", "Sysop", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94"}},
      {"inner quote cuts and shifts",
       "\"My \"Best\" BBS\"\r\n\"Sysop\"\r\n\"u\"\r\n\"m\"\r\n\"a\"\r\n\"d\"\r\n\"R\"\r\n",
       {"My ", "Best\" BBS\"", "Sysop", "u", "m", "a", "d"}},
  };
  for (const auto& c : cases) {
    InputFile file = test::inputFromText(c.content);
    // Comparing all seven values exposes a shift that a look at the first alone would miss.
    EXPECT_EQ(configFields(readConfigFrom(file)), c.values) << c.name;
  }
}

TEST(ReadConfig, TooFewValuesFail) {
  // The second case is one value short. In the last, seven values are present but Ctrl-Z stops the
  // reading after three.
  const std::string cases[] = {
      "",
      "\"1\"\r\n\"2\"\r\n\"3\"\r\n\"4\"\r\n\"5\"\r\n\"6\"\r\n",
      // LF-only line ends run the values together
      "\"My BBS\"\n\"Sysop\"\n\"USERS.DAT\"\n\"bull.txt\"\n\"bull.ans\"\n\"04/01/94\"\n\"R\"\n",
      // Ctrl-Z before the seventh value ends the file early
      "\"1\"\r\n\"2\"\r\n\"3\"\r\n\x1a\"4\"\r\n\"5\"\r\n\"6\"\r\n\"7\"\r\n",
  };
  for (const auto& content : cases) {
    InputFile file = test::inputFromText(content);
    EXPECT_THROW(readConfigFrom(file), Failure) << content;
  }
}

TEST(ReadConfig, ReadsArrivoCfgInTheCurrentDirectory) {
  test::ScratchDir dir;
  // Run while the directory is still empty: a missing arrivo.cfg is a Failure, not a Config of
  // empty values.
  EXPECT_THROW(readConfig(), Failure);
  test::writeFile("arrivo.cfg", kSetupFile);
  EXPECT_EQ(readConfig().ansiPath, "bull.ans");
}

// The size of a file is no limit on a 32-bit system either: past 4 GiB, a
// size no 32-bit file offset holds, arrivo.cfg reads as it would short.
TEST(ReadConfig, AFileLargerThanFourGibibytesReads) {
  test::ScratchDir dir;
  // The values are written first and the file is lengthened afterwards, so they stay at the front.
  // The shift is done on a uintmax_t because 5 << 30, about 5.4 thousand million, does not fit a
  // 32-bit int.
  test::writeFile("arrivo.cfg", kSetupFile);
  // A hole after the seven values, which takes no room on the disk.
  std::filesystem::resize_file("arrivo.cfg", std::uintmax_t{5} << 30);
  // Catching the Failure puts its reason into the test output, which shows whether opening or
  // reading went wrong.
  try {
    EXPECT_EQ(configFields(readConfig()),
              (std::vector<std::string>{"My BBS", "Sysop", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"}));
  } catch (const Failure& failure) {
    ADD_FAILURE() << failure.reason;
  }
}

// An editor that saves UTF-8 with a byte-order mark puts EF BB BF before the
// first quote. Only those three bytes at the very start are skipped.
TEST(ReadConfig, AByteOrderMarkOpeningTheFileIsSkipped) {
  struct Case {
    const char* name;
    std::string content;
    std::string bbsName;
    std::string sysopName;
    bool byteOrderMark;
  };
  const std::string mark = "\xEF\xBB\xBF";
  // Lines two to seven only, for the cases that supply a first line of their own.
  const std::string rest = "\"Sysop\"\r\n\"USERS.DAT\"\r\n\"bull.txt\"\r\n\"bull.ans\"\r\n\"04/01/94\"\r\n\"R\"\r\n";
  // A mark that is not skipped becomes part of its value. That value then no longer begins with a
  // quote, so it is read as unquoted and keeps its quote characters, as in the case with two
  // marks.
  const Case cases[] = {
      {"before the first quote", mark + kSetupFile, "My BBS", "Sysop", true},
      {"before an unquoted first value", mark + "  My BBS  \r\n" + rest, "My BBS", "Sysop", true},
      {"twice: the second is the value's", mark + mark + kSetupFile, mark + "\"My BBS\"", "Sysop", true},
      {"only its first two bytes", "\xEF\xBB" + std::string(kSetupFile), "\xEF\xBB\"My BBS\"", "Sysop", false},
      {"after a blank", " " + mark + kSetupFile, mark + "\"My BBS\"", "Sysop", false},
      {"at the start of the second line", "\"My BBS\"\r\n" + mark + rest, "My BBS", mark + "\"Sysop\"", false},
      {"inside the first value", "\"My " + mark + "BBS\"\r\n" + rest, "My " + mark + "BBS", "Sysop", false},
  };
  for (const auto& c : cases) {
    InputFile file = test::inputFromText(c.content);
    const Config config = readConfigFrom(file);
    EXPECT_EQ(config.bbsName, c.bbsName) << c.name;
    EXPECT_EQ(config.sysopName, c.sysopName) << c.name;
    // The last value still being R shows that the mark shifted nothing.
    EXPECT_EQ(config.nameChoice, "R") << c.name;
    EXPECT_EQ(config.byteOrderMark, c.byteOrderMark) << c.name;
  }
}

TEST(ReadConfig, AByteOrderMarkIsNoValue) {
  test::ScratchDir dir;
  test::writeFile("arrivo.cfg", std::string("\xEF\xBB\xBF") + kSetupFile);
  EXPECT_EQ(configFields(readConfig()),
            (std::vector<std::string>{"My BBS", "Sysop", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"}));
  // A mark and six values is a file of six values.
  test::writeFile("arrivo.cfg", "\xEF\xBB\xBF\"1\"\r\n\"2\"\r\n\"3\"\r\n\"4\"\r\n\"5\"\r\n\"6\"\r\n");
  // EXPECT_THROW would accept any Failure; the reason has to be read to see that the mark was not
  // counted as a value.
  try {
    readConfig();
    ADD_FAILURE() << "a mark and six values read as a whole arrivo.cfg";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.reason, "arrivo.cfg holds 6 of the 7 values");
  }
}

TEST(ConfigWarnings, ASkippedByteOrderMarkIsNamedFirst) {
  // Seven strings are given and byteOrderMark keeps its default, which must cause no warning.
  Config config{"My BBS", "Sysop", "USERS.DAT", "m", "a", "04/01/94", "R"};
  EXPECT_EQ(configWarnings(config), std::vector<std::string>{});
  config.byteOrderMark = true;
  const std::string mark = "arrivo.cfg begins with the bytes EF BB BF (a UTF-8 byte-order mark); they were skipped";
  EXPECT_EQ(configWarnings(config), std::vector<std::string>{mark});
  // A second fault is added to test the order. Only the first warning's text is compared, so the
  // wording of the other is free to change.
  config.nameChoice = "Z";
  const std::vector<std::string> warnings = configWarnings(config);
  ASSERT_EQ(warnings.size(), 2U);
  EXPECT_EQ(warnings[0], mark);
}

TEST(ConfigFileText, RoundTripsEveryValueWithoutAQuote) {
  // Picks values that are easily damaged: an empty one, outer blanks, a comma, 255 characters, and
  // bytes above 127. Quotes are left out because an inner quote would end the value on reading.
  Config config{"", " lead and trail ", "a,b", std::string(255, 'z'), "\x80\xfe", "04/01/94", "r"};
  std::string text = configFileText(config);
  // An empty value is still written as a quoted pair; a missing line would move the later values
  // up.
  EXPECT_EQ(text.substr(0, 4), "\"\"\r\n");
  InputFile file = test::inputFromText(text);
  EXPECT_EQ(configFields(readConfigFrom(file)), configFields(config));
}

// The since date of a rolling window: the calendar's months, leap days and
// years crossed, and the two-digit years' century, 1980 to 2079.
TEST(SinceDateDaysBefore, TheDateThatManyDaysBeforeTodayAsMmDdYy) {
  using std::chrono::year;
  using std::chrono::month;
  using std::chrono::day;
  // today is passed in and not taken from the clock, so the results hold on whatever day the tests
  // run.
  struct Case {
    std::chrono::year_month_day today;
    std::int64_t days;
    const char* since;
  };
  // The year 2000 has 366 days, so that many before 01/01/01 is 01/01/00. The two digits 79 and 80
  // are a century apart the other way round: 80 stands for 1980 and 79 for 2079.
  const Case cases[] = {
      {year{2026} / 12 / 26, 0, "12/26/26"},
      {year{2026} / 12 / 26, 30, "11/26/26"},
      {year{2027} / 1 / 5, 10, "12/26/26"},
      {year{2024} / 3 / 1, 1, "02/29/24"},   // a leap year
      {year{2023} / 3 / 1, 1, "02/28/23"},
      {year{2000} / 3 / 1, 1, "02/29/00"},   // 2000 is one
      {year{2001} / 1 / 1, 366, "01/01/00"},
      {year{2000} / 1 / 1, 1, "12/31/99"},   // back into the 1900s
      {year{2026} / 12 / 26, 17'161, "01/01/80"},  // the first day two digits hold
      {year{2079} / 12 / 31, 0, "12/31/79"},  // and the last
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sinceDateDaysBefore(c.today, c.days), c.since)
        << static_cast<int>(c.today.year()) << "-" << static_cast<unsigned>(c.today.month()) << "-"
        << static_cast<unsigned>(c.today.day()) << " less " << c.days;
  }
}

TEST(SinceDateDaysBefore, ADateThatTwoDigitsCannotHoldFailsAndSaysSo) {
  using std::chrono::year;
  struct Case {
    std::chrono::year_month_day today;
    std::int64_t days;
    const char* reason;
  };
  // The first case is one day further back than the last that fits, 17161. The third goes back no
  // days at all, so the upper limit applies to today's own date too. The reason shows the year in
  // four digits, as two would hide the problem.
  const Case cases[] = {
      {year{2026} / 12 / 26, 17'162,
       "the since date 17162 days before today, 12/31/1979, has a year that MM/DD/YY cannot hold: two-digit years "
       "stand for 1980 to 2079"},
      {year{2026} / 12 / 26, 99'999,
       "the since date 99999 days before today, 03/13/1753, has a year that MM/DD/YY cannot hold: two-digit years "
       "stand for 1980 to 2079"},
      {year{2080} / 1 / 1, 0,
       "the since date 0 days before today, 01/01/2080, has a year that MM/DD/YY cannot hold: two-digit years "
       "stand for 1980 to 2079"},
  };
  for (const Case& c : cases) {
    try {
      const std::string since = sinceDateDaysBefore(c.today, c.days);
      // Reached only when nothing was thrown; the date that came out is printed to show what was
      // wrongly accepted.
      ADD_FAILURE() << c.days << " days gave " << since;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.reason, c.reason);
    }
  }
}

}  // namespace
}  // namespace arrivo
