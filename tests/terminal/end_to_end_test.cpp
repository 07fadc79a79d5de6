// A whole normal run on a real 80x25 terminal, followed through to the two
// bulletins on disk and to what a caller's ANSI terminal shows of the colour
// one; and the runs that fail at the bulletins.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_bulletins.h"
#include "support/faulty_program.h"
#include "support/lines.h"
#include "support/scratch.h"
#include "support/tmux.h"
#include "support/user_records.h"

namespace arrivo::test {
namespace {

// Generous: a loaded CI machine or a sanitizer build starts slowly.
constexpr double kRunSeconds = 20;

// The typical run: 100 records, 7 of them new since 04/01/94, listed by real
// name in file order.
const std::vector<std::pair<int, TestUser>> kNewUsers = {
    {5, {"Ann Lee", "Dover, DE", "04/01/94", "Annie"}},
    {12, {"Bob Marsh", "Little Rock, AR", "04/02/94", "Marshmallow"}},
    {30, {"Carla Reyes", "Bangor, ME", "12/31/94", "Carlita"}},
    {47, {"Dmitri Volk", "Salem, MA", "02/15/95", "Wolf"}},
    {63, {"Edna Price", "Keene, NH", "05/05/94", "Nana"}},
    {88, {"Felix Ortiz", "Rye", "06/30/94", "Cat"}},
    {100, {"Gina Holt", "York, ME", "04/20/94", "Gigi"}},
};

std::string typicalUserFile() {
  std::vector<TestUser> users = numberedTestUsers(100, [](int k) {
    const char* oldDates[] = {"03/31/94", "12/31/93", "01/01/93", "11/15/92"};
    return oldDates[k % 4];
  });
  for (const auto& [k, user] : kNewUsers) users[static_cast<std::size_t>(k - 1)] = user;
  return userFileBytes(users);
}

std::vector<WrittenRow> expectedRows() {
  std::vector<WrittenRow> rows;
  for (const auto& [k, user] : kNewUsers)
    rows.push_back(writtenRow(static_cast<int>(rows.size()) + 1, user.realName, user.city, user.firstCall));
  return rows;
}

const Frame kFrame = {"Harbor Lights BBS", Header::name, "04/01/94", "7"};

std::string expectedMono() { return withCrlf(plain::file(kFrame, expectedRows())); }

std::string expectedAnsi() { return withCrlf(colour::file(kFrame, expectedRows())); }

struct EndToEnd : testing::Test {
  ScratchDir scratch;
  TmuxPane pane;

  void writeConfig(const std::string& monoPath, const std::string& ansiPath) {
    writeFile("arrivo.cfg", quotedLines({"Harbor Lights BBS", "Morgan Quill", "USERS.DAT", monoPath, ansiPath,
                                         "04/01/94", "R"}));
  }

  void run() { startPane(pane, "exec " + shellQuote(ARRIVO_BINARY), scratch.path); }
};

TEST_F(EndToEnd, TypicalRunListsTheSevenNewUsersInBothBulletins) {
  writeFile("USERS.DAT", typicalUserFile());
  writeConfig("BULLET8.BBS", "BULLET8.ANS");
  writeFile("BULLET8.BBS", "yesterday's bulletin, longer than today's " + std::string(4000, 'm'));
  run();
  std::optional<int> status = waitForExit(pane, kRunSeconds);
  Screen screen = capture(pane);
  ASSERT_EQ(status, 0) << screenText(screen);

  EXPECT_TRUE(expectText(screen, 1, 17, "FreshArrivalsBoard   (v 2.2)     December 11, 1994", 15, 0));
  EXPECT_TRUE(expectText(screen, 10, 22, "Searching for New Users Since: ", 3, 0));
  EXPECT_TRUE(expectText(screen, 10, 54, "04/01/94", 14, 0));
  // The completion line covers the blinking REAL line whole. (A capture
  // drops the colours of blanks at the end of a row, so the checks below
  // stop at a row's last visible character.)
  EXPECT_TRUE(expectText(screen, 12, 24, "   Search for New Users complete.", 12, 0));
  EXPECT_TRUE(expectText(screen, 12, 57, std::string(24, ' ')));
  EXPECT_TRUE(expectText(screen, 14, 23, "New Users Found =", 2, 0));
  EXPECT_TRUE(expectText(screen, 14, 40, " 7 ", 15, 0));
  EXPECT_TRUE(expectText(screen, 14, 47, "% of Users:", 2, 0));
  EXPECT_TRUE(expectText(screen, 14, 58, " 7", 15, 0));
  EXPECT_TRUE(expectText(screen, 17, 32, "Creating MONO screen.", 7, 0));
  EXPECT_TRUE(expectText(screen, 18, 32, "Creating ANSI screen.", 9, 0));
  for (int row : {2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 15, 16, 19, 20, 21, 22, 23, 24, 25}) {
    EXPECT_TRUE(rowIsBlank(screen, row)) << "row " << row << "\n" << screenText(screen);
  }
  EXPECT_EQ(screen.cursorRow, 19);
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(sttyBefore(pane), sttyAfter(pane));

  EXPECT_EQ(readFile("BULLET8.BBS"), expectedMono());
  EXPECT_EQ(readFile("BULLET8.ANS"), expectedAnsi());
  // The work files are gone and nothing else was left beside the bulletins.
  EXPECT_EQ(listDirectory(scratch.path), "BULLET8.ANS BULLET8.BBS USERS.DAT arrivo.cfg");
  EXPECT_EQ(readFile("USERS.DAT"), typicalUserFile());

  // The colour bulletin as a caller's ANSI terminal shows it.
  TmuxPane viewer;
  startPane(viewer, "cat BULLET8.ANS", scratch.path);
  ASSERT_EQ(waitForExit(viewer, kRunSeconds), 0);
  Screen shown = capture(viewer);
  SCOPED_TRACE(screenText(shown));
  EXPECT_TRUE(expectText(shown, 1, 2, "Harbor Lights BBS", 14));
  EXPECT_TRUE(expectText(shown, 1, 19, " - Welcomes these NEW users to the BBS!", 12));
  EXPECT_TRUE(expectText(shown, 2, 1, std::string(77, '='), 9));
  EXPECT_TRUE(expectText(
      shown, 3, 1, "     BBS USER'S NAME                      CALLING FROM            FIRST CALL", 0, 7));
  EXPECT_TRUE(expectText(shown, 4, 1, std::string(77, '='), 9));
  for (const WrittenRow& row : expectedRows()) {
    const int colour = row.number % 2 == 1 ? 2 : 15;  // green, then bold white
    EXPECT_TRUE(expectText(shown, row.number + 4, 2, rowCells(row), colour)) << "user " << row.number;
  }
  EXPECT_TRUE(expectText(shown, 12, 1, std::string(77, '='), 9));
  EXPECT_TRUE(expectText(shown, 13, 22, "Total New Users Since ", 3));
  EXPECT_TRUE(expectText(shown, 13, 44, "04/01/94", 14));
  EXPECT_TRUE(expectText(shown, 13, 52, ":", 3));
  EXPECT_TRUE(expectText(shown, 13, 53, " 7", 12));
  EXPECT_TRUE(expectText(shown, 14, 1, std::string(77, '='), 9));
  EXPECT_TRUE(expectText(shown, 15, 1, " FreshArrivalsBoard  (v 2.2)", 7));
  EXPECT_TRUE(expectText(shown, 17, 1, "@PAUSE@", 15));
  for (int row = 18; row <= kScreenRows; ++row) EXPECT_TRUE(rowIsBlank(shown, row)) << "row " << row;
}

// A bulletin that cannot be written ends on the error screen with status 1.
// Everything on disk stays: the previous bulletin that was not replaced, the
// files a bulletin path must never replace, and, after a failure that only
// the write itself can find, the work files, which only a completed run
// deletes. A path that names the wrong file is found before anything is
// touched.
TEST_F(EndToEnd, FailedBulletinEndsOnTheErrorScreenAndKeepsEverything) {
  struct Case {
    std::string why;
    std::string monoPath;
    std::string ansiPath;
    std::string faults;  // for the test build of the program
    bool monoWritten;    // the plain bulletin was done before the failure
  };
  const Case cases[] = {
      {"the plain bulletin's directory does not exist", "missing/BULLET8.BBS", "BULLET8.ANS", "", false},
      {"the plain bulletin path names the user file", "USERS.DAT", "BULLET8.ANS", "", false},
      {"the colour bulletin path names arrivo.cfg", "BULLET8.BBS", "./arrivo.cfg", "", false},
      {"the colour bulletin cannot be put in place", "BULLET8.BBS", "BULLET8.ANS", "renameAt@BULLET8.ANS:1:fail:EIO",
       true},
  };
  const std::string users = typicalUserFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    writeFile("USERS.DAT", users);
    writeFile("arrivo.cfg", quotedLines({"Harbor Lights BBS", "Morgan Quill", "USERS.DAT", c.monoPath, c.ansiPath,
                                         "04/01/94", "R"}));
    const std::string config = readFile("arrivo.cfg");
    writeFile("BULLET8.BBS", "old plain bulletin\r\n");
    writeFile("BULLET8.ANS", "old colour bulletin\r\n");

    TmuxPane failing;
    const std::string program = c.faults.empty()
                                    ? shellQuote(ARRIVO_BINARY)
                                    : "env ARRIVO_TEST_FAULTS=" + shellQuote(c.faults) + " " + shellQuote(ARRIVO_FAULTY_BINARY);
    startPane(failing, "exec " + program, dir.path);
    ASSERT_TRUE(waitForText(failing, "Please check ARRIVO.CFG file for errors.", kRunSeconds, 13))
        << screenText(capture(failing));
    Screen screen = capture(failing);
    EXPECT_TRUE(expectText(screen, 13, 18, "ERROR:", 12, 0));
    EXPECT_TRUE(expectText(screen, 13, 25, "Please check ARRIVO.CFG file for errors.", 15, 0));
    sendKey(failing, "Enter");
    EXPECT_EQ(waitForExit(failing, kRunSeconds), 1);

    EXPECT_EQ(readFile("USERS.DAT"), users);
    EXPECT_EQ(readFile("arrivo.cfg"), config);
    EXPECT_EQ(readFile("BULLET8.ANS"), "old colour bulletin\r\n");
    EXPECT_EQ(readFile("BULLET8.BBS"), c.monoWritten ? expectedMono() : "old plain bulletin\r\n");
    if (!c.monoWritten) {
      // Nothing was touched: no work file was made.
      EXPECT_EQ(listDirectory(dir.path), "BULLET8.ANS BULLET8.BBS USERS.DAT arrivo.cfg");
      continue;
    }
    const std::string nameLine = quotedLines({padded("Ann Lee", 31)});
    EXPECT_EQ(readFile("arrivo1.dat").substr(0, nameLine.size()), nameLine);
    EXPECT_EQ(readFile("arrivo1.dat").size(), 7 * nameLine.size());
    EXPECT_EQ(readFile("arrivo3.dat"), quotedLines({"04/01/94", "04/02/94", "12/31/94", "02/15/95", "05/05/94",
                                                     "06/30/94", "04/20/94"}));
    // No temporary file beside any target.
    EXPECT_EQ(listDirectory(dir.path),
              "BULLET8.ANS BULLET8.BBS USERS.DAT arrivo.cfg arrivo1.dat arrivo2.dat arrivo3.dat");
  }
}

}  // namespace
}  // namespace arrivo::test
