// The scan's status lines on a real 80x25 terminal: rows 10, 12 and 14 of a
// typical run, with their places and colours.
//
// The test build of the program holds the run twice: at its first read of a
// record, once the start lines are up, and at its first read of the work
// files, once every record is counted and while the REAL or ALIAS line still
// stands on row 12.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scan/work_files.h"
#include "support/faulty_program.h"
#include "support/held_call.h"
#include "support/lines.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/tmux.h"
#include "support/user_records.h"

namespace arrivo::test {
namespace {

constexpr double kAppear = 10;
constexpr const char* kSinceLabel = "Searching for New Users Since: ";

struct ScanScreen : testing::Test {
  ScratchDir scratch;
  TmuxPane pane;
  // Before the first record is read, and when the arrivals list is read.
  HeldCall beforeTheRecords;
  HeldCall afterTheRecords;

  void start(const std::string& nameChoice, const std::vector<TestUser>& users, const std::string& faults = "") {
    writeFile(scratch.file("arrivo.cfg"), quotedLines({"Harbor Lights", "Sam Sysop", "USERS.DAT", "BULLET8.BBS",
                                                       "BULLET8.ANS", "04/01/94", nameChoice}));
    writeFile(scratch.file("USERS.DAT"), userFileBytes(users));
    startPane(pane, "exec " + (faults.empty() ? shellQuote(ARRIVO_BINARY) : faultyShellCommand(faults)), scratch.path);
  }

  void startHeld(const std::string& nameChoice, const std::vector<TestUser>& users) {
    start(nameChoice, users,
          beforeTheRecords.at("pread@USERS.DAT:1") + ";" + afterTheRecords.at("read@" + std::string(kWorkFileNames[0]) + ":1"));
  }

  testing::AssertionResult showsStartLines(const Screen& screen) {
    if (auto r = expectText(screen, 10, 1, std::string(21, ' ')); !r) return r;
    if (auto r = expectText(screen, 10, 22, kSinceLabel, 3, 0); !r) return r;
    if (auto r = expectText(screen, 10, 53, " "); !r) return r;
    if (auto r = expectText(screen, 10, 54, "04/01/94", 14, 0); !r) return r;
    return expectText(screen, 10, 62, std::string(19, ' '));
  }

  testing::AssertionResult showsCount(const Screen& screen, const std::string& count, const std::string& percentage) {
    if (auto r = expectText(screen, 14, 1, std::string(22, ' ')); !r) return r;
    if (auto r = expectText(screen, 14, 23, "New Users Found =", 2, 0); !r) return r;
    if (auto r = expectText(screen, 14, 40, count, 15, 0); !r) return r;
    if (auto r = expectText(screen, 14, 47, "% of Users:", 2, 0); !r) return r;
    return expectText(screen, 14, 58, percentage, 15, 0);
  }
};

struct NameLine {
  std::string nameChoice;
  std::string row12;  // empty: row 12 stays blank
};

void PrintTo(const NameLine& line, std::ostream* out) { *out << "name choice \"" << line.nameChoice << "\""; }

struct TypicalRun : ScanScreen, testing::WithParamInterface<NameLine> {};

TEST_P(TypicalRun, RowsTenTwelveAndFourteen) {
  const NameLine& c = GetParam();
  // 100 users, of whom users 14, 28, ..., 98 first called after 04/01/94.
  startHeld(c.nameChoice, mixOfUsers(100, 14));

  // First hold: the start lines are up, no record has been read.
  ASSERT_TRUE(beforeTheRecords.reached(kAppear)) << screenText(capture(pane));
  ASSERT_TRUE(waitForText(pane, "04/01/94", kAppear, 10)) << screenText(capture(pane));
  if (!c.row12.empty()) {
    ASSERT_TRUE(waitForText(pane, c.row12, kAppear, 12)) << screenText(capture(pane));
  }
  Screen before = capture(pane);
  EXPECT_TRUE(showsStartLines(before));
  if (c.row12.empty()) {
    EXPECT_TRUE(rowIsBlank(before, 12)) << describeRow(before, 12);
  } else {
    EXPECT_TRUE(expectText(before, 12, 1, std::string(23, ' ')));
    EXPECT_TRUE(expectText(before, 12, 24, c.row12, 25, 0));
  }
  EXPECT_TRUE(rowIsBlank(before, 14)) << describeRow(before, 14);
  EXPECT_FALSE(hasExited(pane));

  // Second hold: every record handled, the list being read.
  beforeTheRecords.release();
  ASSERT_TRUE(afterTheRecords.reached(kAppear)) << screenText(capture(pane));
  ASSERT_TRUE(waitForText(pane, "New Users Found = 7 ", kAppear, 14)) << screenText(capture(pane));
  ASSERT_TRUE(waitForText(pane, "% of Users: 7 ", kAppear, 14)) << screenText(capture(pane));
  Screen scanned = capture(pane);
  EXPECT_TRUE(showsStartLines(scanned));
  EXPECT_TRUE(showsCount(scanned, " 7 ", " 7 "));
  if (!c.row12.empty()) {
    EXPECT_TRUE(expectText(scanned, 12, 24, c.row12, 25, 0));
  }
  for (int row : {11, 13, 15, 16, 17, 18}) EXPECT_TRUE(rowIsBlank(scanned, row)) << describeRow(scanned, row);
  EXPECT_FALSE(hasExited(pane));

  // The run ends normally: the driver writes over row 12; rows 10 and 14
  // stay as the scan left them.
  afterTheRecords.release();
  EXPECT_EQ(waitForExit(pane, kAppear), 0) << screenText(capture(pane));
  Screen after = capture(pane);
  EXPECT_TRUE(showsStartLines(after));
  EXPECT_TRUE(showsCount(after, " 7 ", " 7 "));
  EXPECT_TRUE(expectText(after, 12, 24, "   Search for New Users complete.   ", 12, 0));
}

INSTANTIATE_TEST_SUITE_P(NameChoices, TypicalRun,
                         testing::Values(NameLine{"R", "Searching for New Users' REAL name."},
                                         NameLine{"a", "Searching for New Users' ALIAS name."}, NameLine{"X", ""}),
                         [](const testing::TestParamInfo<NameLine>& info) { return "choice_" + info.param.nameChoice; });

// The largest user file, every user new: the last count and percentage are
// on the screen when the run ends, however few of the states between were
// sent to the terminal. Few are: a slow line to a remote console must not be
// made to carry 32,767 counts. The count is drawn for the first record and
// the last, and between them at most once in 10 ms; everything else on the
// screen is written once.
TEST_F(ScanScreen, FullSizeFileEndsOnItsLastCount) {
  start("R", numberedTestUsers(32'767, "04/01/94"));
  EXPECT_EQ(waitForExit(pane, 30), 0) << screenText(capture(pane));
  Screen after = capture(pane);
  EXPECT_TRUE(showsStartLines(after));
  EXPECT_TRUE(showsCount(after, " 32767 ", " 100 "));

  // The screen's reset is the last thing the run writes.
  ASSERT_TRUE(waitForOutput(pane, "\x1b[0m\x1b[?25h", kAppear));
  const std::string output = paneOutput(pane);
  std::size_t draws = 0;
  for (std::size_t at = output.find("\x1b[14;40H"); at != std::string::npos; at = output.find("\x1b[14;40H", at + 1))
    ++draws;
  const double allowed = 3 + runSeconds(pane) / 0.010;
  EXPECT_LE(static_cast<double>(draws), allowed) << "count lines in a run of " << runSeconds(pane) << " s";
  // One count line (its four pieces, placed and coloured) is some 130 bytes;
  // the rest of the run's screen about 350.
  EXPECT_LT(output.size(), 500 + 150 * draws) << draws << " count lines";
}

}  // namespace
}  // namespace arrivo::test
