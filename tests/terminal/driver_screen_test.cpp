// The program on a real 80x25 terminal: the banner, the error screen with its
// pause and the cause below it, the mode choice, signals, and the terminal as
// it is left behind.
//
// A lock on the run's directory, held by the test as another run would hold
// it, keeps a normal run waiting before it reads arrivo.cfg, where the banner
// is the whole screen, for as long as the test needs.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/clock.h"
#include "support/fault_os.h"
#include "support/scratch.h"
#include "support/tmux.h"

namespace arrivo::test {
namespace {

constexpr const char* kBanner = "FreshArrivalsBoard   (v 2.2)     December 11, 1994";
constexpr const char* kSentence = "Please check ARRIVO.CFG file for errors.";
constexpr const char* kNoConfiguration =
    "arrivo: there is no arrivo.cfg in the current directory; arrivo SETUP makes one";
// Generous: a loaded CI machine or a sanitizer build starts slowly.
constexpr double kAppear = 10;

struct ArrivoScreen : testing::Test {
  ScratchDir scratch;
  TmuxPane pane;
  int lock = -1;

  ~ArrivoScreen() override { releaseLock(); }

  void run(const std::vector<std::string>& arguments = {}) {
    std::string command = "exec " + shellQuote(ARRIVO_BINARY);
    for (const std::string& argument : arguments) command += " " + shellQuote(argument);
    startPane(pane, command, scratch.path);
  }

  // Takes the lock that a run in the same directory holds.
  void holdLock() {
    lock = ::open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  }

  void releaseLock() {
    if (lock >= 0) ::close(lock);
    lock = -1;
  }

  // The error screen alone, and below it, once the program has ended, the
  // cause it wrote to stderr (the pane is its stderr too).
  testing::AssertionResult showsOnlyTheErrorScreen(const Screen& screen, const std::string& cause = "") {
    for (int row = 1; row <= kScreenRows; ++row) {
      if (row == 13 || (row == 14 && !cause.empty())) continue;
      if (!rowIsBlank(screen, row))
        return testing::AssertionFailure() << "row " << row << " is not blank:\n" << screenText(screen);
    }
    if (testing::AssertionResult r = expectText(screen, 13, 1, std::string(17, ' ')); !r) return r;
    if (testing::AssertionResult r = expectText(screen, 13, 18, "ERROR:", 12, 0); !r) return r;
    if (testing::AssertionResult r = expectText(screen, 13, 24, " "); !r) return r;
    if (testing::AssertionResult r = expectText(screen, 13, 25, kSentence, 15, 0); !r) return r;
    if (testing::AssertionResult r = expectText(screen, 13, 65, std::string(16, ' ')); !r) return r;
    if (cause.empty()) return testing::AssertionSuccess();
    std::string row14 = cause;
    row14.resize(kScreenColumns, ' ');
    return expectText(screen, 14, 1, row14);
  }

  testing::AssertionResult cursorAt(const Screen& screen, int row, int column) {
    if (screen.cursorRow == row && screen.cursorColumn == column) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "cursor at row " << screen.cursorRow << " column " << screen.cursorColumn
                                       << ", expected row " << row << " column " << column;
  }

  // What a person finds when the program has ended: the terminal as it was,
  // nothing left over for the shell, the cursor below the last line.
  void expectTerminalLeftClean(int cursorRow) {
    EXPECT_EQ(sttyBefore(pane), sttyAfter(pane));
    EXPECT_EQ(leftoverInput(pane), "") << "input left unread goes to the shell";
    EXPECT_TRUE(cursorAt(capture(pane), cursorRow, 1));
  }
};

TEST_F(ArrivoScreen, BannerStandsAloneWhileAnotherRunHoldsTheDirectory) {
  holdLock();
  run();
  ASSERT_TRUE(waitForText(pane, kBanner, kAppear, 1)) << screenText(capture(pane));
  // The run waits its turn: for as long as we look, the banner is all there
  // is and the run goes on, where it would have failed at once without
  // arrivo.cfg.
  EXPECT_FALSE(waitForScreen(pane, [this](const Screen&) { return hasExited(pane); }, 1.5))
      << screenText(capture(pane));
  Screen screen = capture(pane);
  EXPECT_TRUE(expectText(screen, 1, 1, std::string(16, ' ')));
  EXPECT_TRUE(expectText(screen, 1, 17, kBanner, 15, 0));
  EXPECT_TRUE(expectText(screen, 1, 67, std::string(14, ' ')));
  for (int row = 2; row <= kScreenRows; ++row) EXPECT_TRUE(rowIsBlank(screen, row)) << "row " << row;
  EXPECT_TRUE(cursorAt(screen, 2, 1));

  // The other run ends: this one reads the missing configuration.
  releaseLock();
  ASSERT_TRUE(waitForText(pane, kSentence, kAppear, 13));
  EXPECT_TRUE(showsOnlyTheErrorScreen(capture(pane)));
  sendText(pane, " ");
  EXPECT_EQ(waitForExit(pane, 5), 1);
  EXPECT_TRUE(showsOnlyTheErrorScreen(capture(pane), kNoConfiguration));
  expectTerminalLeftClean(15);
}

// The error screen stays four seconds, then the program ends by itself. It
// runs on the test's own clock, which passes the pause at once: what the
// program waited for, and how long, is in its trace.
TEST_F(ArrivoScreen, MissingConfigurationShowsTheErrorScreenForFourSeconds) {
  const std::string trace = scratch.file("trace");
  startPane(pane,
            "exec env ARRIVO_TEST_CLOCK=own ARRIVO_TEST_TRACE=" + shellQuote(trace) + " " +
                shellQuote(ARRIVO_FAULTY_BINARY),
            scratch.path);
  std::optional<int> status = waitForExit(pane, 20);
  ASSERT_TRUE(status.has_value()) << "the pause did not end by itself";
  EXPECT_EQ(*status, 1);
  Screen after = capture(pane);
  EXPECT_TRUE(showsOnlyTheErrorScreen(after, kNoConfiguration)) << "the screen stays as it was, and the cause is below";
  // Its waits for a key on the terminal, with their time limits: four seconds
  // in all, the error screen's pause.
  long long waited = 0;
  const std::string lines = readFile(trace);
  for (const TraceLine& line : parseTrace(lines)) {
    if (line.call == "ppoll" && line.target.rfind("/dev/pts/", 0) == 0 && line.flags > 0) waited += line.flags;
  }
  EXPECT_EQ(waited, 4000) << lines;
  expectTerminalLeftClean(15);
}

// Any key ends the pause at once; the key, a whole escape sequence included,
// is consumed and does not show on the screen or reach the shell.
TEST_F(ArrivoScreen, KeyEndsThePauseAtOnce) {
  struct Case {
    const char* key;
    bool literal;
  };
  for (Case c : {Case{"x", true}, Case{"Enter", false}, Case{"Up", false}, Case{"F5", false},
                 Case{"Escape", false}}) {
    SCOPED_TRACE(c.key);
    TmuxPane keyPane;
    std::string command = "exec " + shellQuote(ARRIVO_BINARY);
    startPane(keyPane, command, scratch.path);
    ASSERT_TRUE(waitForText(keyPane, kSentence, kAppear, 13)) << screenText(capture(keyPane));
    auto pressedAt = Clock::now();
    if (c.literal)
      sendText(keyPane, c.key);
    else
      sendKey(keyPane, c.key);
    std::optional<int> status = waitForExit(keyPane, 10);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_LT(secondsSince(pressedAt), 2.5);
    EXPECT_LT(runSeconds(keyPane), 3.5);
    Screen after = capture(keyPane);
    EXPECT_TRUE(showsOnlyTheErrorScreen(after, kNoConfiguration));
    EXPECT_TRUE(cursorAt(after, 15, 1));
    EXPECT_EQ(sttyBefore(keyPane), sttyAfter(keyPane));
    EXPECT_EQ(leftoverInput(keyPane), "");
  }
}

// A signal during the pause ends the program at once, by that signal; it
// writes nothing more, not even the cause, and puts the terminal back.
TEST_F(ArrivoScreen, SignalDuringThePauseEndsTheProgram) {
  struct Case {
    int signal;
    bool typed;  // Ctrl-C at the keyboard rather than kill
  };
  for (Case c : {Case{SIGTERM, false}, Case{SIGHUP, false}, Case{SIGINT, true}}) {
    SCOPED_TRACE(strsignal(c.signal));
    TmuxPane signalPane;
    startPane(signalPane, "exec " + shellQuote(ARRIVO_BINARY), scratch.path);
    ASSERT_TRUE(waitForText(signalPane, kSentence, kAppear, 13)) << screenText(capture(signalPane));
    std::string before = screenText(capture(signalPane));
    auto sentAt = Clock::now();
    if (c.typed)
      sendKey(signalPane, "C-c");
    else
      signalProgram(signalPane, c.signal);
    std::optional<int> status = waitForExit(signalPane, 10);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + c.signal);
    EXPECT_LT(secondsSince(sentAt), 2.5);
    Screen after = capture(signalPane);
    EXPECT_EQ(screenText(after), before);
    EXPECT_TRUE(cursorAt(after, 14, 1));
    EXPECT_EQ(sttyBefore(signalPane), sttyAfter(signalPane));
  }
}

// Outside the keyboard waits too: a signal while the run waits for the
// directory ends it at once, without the error screen.
TEST_F(ArrivoScreen, SignalWhileWaitingForTheDirectoryEndsWithoutTheErrorScreen) {
  holdLock();
  run();
  ASSERT_TRUE(waitForText(pane, kBanner, kAppear, 1)) << screenText(capture(pane));
  auto sentAt = Clock::now();
  signalProgram(pane, SIGTERM);
  std::optional<int> status = waitForExit(pane, 10);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 128 + SIGTERM);
  EXPECT_LT(secondsSince(sentAt), 2.5);
  Screen after = capture(pane);
  EXPECT_TRUE(expectText(after, 1, 17, kBanner, 15, 0));
  EXPECT_EQ(findText(after, "ERROR:"), 0) << screenText(after);
  EXPECT_EQ(sttyBefore(pane), sttyAfter(pane));
  EXPECT_TRUE(cursorAt(after, 2, 1));
}

// The mode rule itself is a table in the driver's tests; here one tail that
// needs all of it (blanks skipped, letters upper-cased) on a real terminal.
TEST_F(ArrivoScreen, SetupInAnyCaseAfterBlanksAsksTheFirstQuestion) {
  run({"  SeTuP"});
  ASSERT_TRUE(waitForText(pane, "Question 1 of 7", kAppear, 4)) << screenText(capture(pane));
  EXPECT_EQ(findText(capture(pane), "FreshArrivalsBoard"), 0);
  sendKey(pane, "C-c");
  EXPECT_EQ(waitForExit(pane, 10), 128 + SIGINT);
}

}  // namespace
}  // namespace arrivo::test
