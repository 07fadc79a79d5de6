// The scan's status lines on a real 80x25 terminal: rows 10, 12 and 14 of a
// typical run, with their places and colours.
//
// A named pipe in place of the first work file holds the run twice: the scan
// opens it for writing before the first record (waiting there for a reader),
// and the arrivals list, once the scan is done, reads from it until the last
// writer is gone. The test holds the pipe open for reading and writing from
// the first hold on, so the run waits at the second hold until the test lets
// it go, while the REAL or ALIAS line still stands on row 12.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scan/work_files.h"
#include "support/lines.h"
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
  int heldPipe = -1;

  ~ScanScreen() override {
    if (heldPipe >= 0) ::close(heldPipe);
  }

  void start(const std::string& nameChoice, const std::vector<TestUser>& users) {
    writeFile(scratch.file("arrivo.cfg"), quotedLines({"Harbor Lights", "Sam Sysop", "USERS.DAT", "BULLET8.BBS",
                                                       "BULLET8.ANS", "04/01/94", nameChoice}));
    writeFile(scratch.file("USERS.DAT"), userFileBytes(users));
    startPane(pane, "exec " + shellQuote(ARRIVO_BINARY), scratch.path);
  }

  void holdFirstWorkFile() { ASSERT_EQ(::mkfifo(scratch.file(kWorkFiles[0]).c_str(), 0600), 0); }

  // Lets the scan past its first hold and keeps the pipe from ever ending
  // while the test holds it.
  void openHeldPipe() {
    heldPipe = ::open(scratch.file(kWorkFiles[0]).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(heldPipe, 0);
  }

  void releasePipe() {
    ::close(heldPipe);
    heldPipe = -1;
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
  holdFirstWorkFile();
  // 100 users, of whom users 14, 28, ..., 98 first called after 04/01/94.
  start(c.nameChoice, mixOfUsers(100, 14));

  // First hold: the start lines are up, no record has been read.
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
  openHeldPipe();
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
  releasePipe();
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
// sent to the terminal.
TEST_F(ScanScreen, FullSizeFileEndsOnItsLastCount) {
  start("R", numberedTestUsers(32'767, "04/01/94"));
  EXPECT_EQ(waitForExit(pane, 30), 0) << screenText(capture(pane));
  Screen after = capture(pane);
  EXPECT_TRUE(showsStartLines(after));
  EXPECT_TRUE(showsCount(after, " 32767 ", " 100 "));
}

}  // namespace
}  // namespace arrivo::test
