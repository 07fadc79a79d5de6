// The program on a real 80x25 terminal: the banner, the error screen with its
// pause, the mode choice, signals, and the terminal as it is left behind.
//
// A named pipe in place of arrivo.cfg holds a normal run inside readConfig,
// where the banner is the whole screen, for as long as the test needs; a
// reader on that pipe is also how a test knows that a normal run began.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch.h"
#include "support/tmux.h"

namespace arrivo::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBanner = "FreshArrivalsBoard   (v 2.2)     December 11, 1994";
constexpr const char* kSentence = "Please check ARRIVO.CFG file for errors.";
// Generous: a loaded CI machine or a sanitizer build starts slowly.
constexpr double kAppear = 10;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ArrivoScreen : testing::Test {
  ScratchDir scratch;
  TmuxPane pane;

  void TearDown() override {
    // A run still waiting for its configuration goes on to the error screen
    // instead of staying blocked after its terminal is gone.
    releaseConfig();
  }

  void run(const std::vector<std::string>& arguments = {}) {
    std::string command = "exec " + shellQuote(ARRIVO_BINARY);
    for (const std::string& argument : arguments) command += " " + shellQuote(argument);
    startPane(pane, command, scratch.path);
  }

  void holdConfig() { ASSERT_EQ(::mkfifo(scratch.file("arrivo.cfg").c_str(), 0600), 0); }

  // Ends the held configuration (the run then reads an empty file). True when
  // a normal run was waiting on it.
  bool releaseConfig() {
    struct stat info {};
    std::string path = scratch.file("arrivo.cfg");
    if (::lstat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) return false;
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;  // nobody reading
    ::close(fd);
    return true;
  }

  testing::AssertionResult showsOnlyTheErrorScreen(const Screen& screen) {
    for (int row = 1; row <= kScreenRows; ++row) {
      if (row != 13 && !rowIsBlank(screen, row))
        return testing::AssertionFailure() << "row " << row << " is not blank:\n" << screenText(screen);
    }
    if (testing::AssertionResult r = expectText(screen, 13, 1, std::string(17, ' ')); !r) return r;
    if (testing::AssertionResult r = expectText(screen, 13, 18, "ERROR:", 12, 0); !r) return r;
    if (testing::AssertionResult r = expectText(screen, 13, 24, " "); !r) return r;
    if (testing::AssertionResult r = expectText(screen, 13, 25, kSentence, 15, 0); !r) return r;
    return expectText(screen, 13, 65, std::string(16, ' '));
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

TEST_F(ArrivoScreen, BannerStandsAloneOnRowOneWhileTheConfigurationIsRead) {
  holdConfig();
  run();
  ASSERT_TRUE(waitForText(pane, kBanner, kAppear, 1)) << screenText(capture(pane));
  Screen screen = capture(pane);
  EXPECT_TRUE(expectText(screen, 1, 1, std::string(16, ' ')));
  EXPECT_TRUE(expectText(screen, 1, 17, kBanner, 15, 0));
  EXPECT_TRUE(expectText(screen, 1, 67, std::string(14, ' ')));
  for (int row = 2; row <= kScreenRows; ++row) EXPECT_TRUE(rowIsBlank(screen, row)) << "row " << row;
  EXPECT_TRUE(cursorAt(screen, 2, 1));
  EXPECT_FALSE(hasExited(pane));

  // An empty configuration: the error screen replaces the banner.
  ASSERT_TRUE(releaseConfig());
  ASSERT_TRUE(waitForText(pane, kSentence, kAppear, 13));
  EXPECT_TRUE(showsOnlyTheErrorScreen(capture(pane)));
  sendText(pane, " ");
  EXPECT_EQ(waitForExit(pane, 5), 1);
  expectTerminalLeftClean(14);
}

TEST_F(ArrivoScreen, MissingConfigurationShowsTheErrorScreenForFourSeconds) {
  run();
  ASSERT_TRUE(waitForText(pane, kSentence, kAppear, 13)) << screenText(capture(pane));
  auto shownAt = Clock::now();
  Screen screen = capture(pane);
  EXPECT_TRUE(showsOnlyTheErrorScreen(screen));
  EXPECT_TRUE(cursorAt(screen, 14, 1)) << "during the pause";
  EXPECT_FALSE(hasExited(pane)) << "the pause must last";

  std::optional<int> status = waitForExit(pane, 20);
  ASSERT_TRUE(status.has_value()) << "the pause did not end by itself";
  EXPECT_EQ(*status, 1);
  EXPECT_GE(secondsSince(shownAt), 3.5);
  EXPECT_GE(runSeconds(pane), 3.5);
  EXPECT_LT(runSeconds(pane), 15);
  Screen after = capture(pane);
  EXPECT_TRUE(showsOnlyTheErrorScreen(after)) << "the screen stays as it was";
  expectTerminalLeftClean(14);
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
    EXPECT_TRUE(showsOnlyTheErrorScreen(after));
    EXPECT_TRUE(cursorAt(after, 14, 1));
    EXPECT_EQ(sttyBefore(keyPane), sttyAfter(keyPane));
    EXPECT_EQ(leftoverInput(keyPane), "");
  }
}

// A signal during the pause ends the program at once with 128 + the signal,
// writes nothing more and puts the terminal back.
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

// Outside the keyboard waits too: a signal while the configuration is read
// ends the run at once, without the error screen.
TEST_F(ArrivoScreen, SignalWhileTheConfigurationIsReadEndsWithoutTheErrorScreen) {
  holdConfig();
  run();
  ASSERT_TRUE(waitForText(pane, kBanner, kAppear, 1)) << screenText(capture(pane));
  signalProgram(pane, SIGTERM);
  std::optional<int> status = waitForExit(pane, 10);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 128 + SIGTERM);
  Screen after = capture(pane);
  EXPECT_TRUE(expectText(after, 1, 17, kBanner, 15, 0));
  EXPECT_EQ(findText(after, "ERROR:"), 0) << screenText(after);
  EXPECT_EQ(sttyBefore(pane), sttyAfter(pane));
  EXPECT_TRUE(cursorAt(after, 2, 1));
}

TEST_F(ArrivoScreen, CommandTailChoosesTheMode) {
  struct Case {
    std::vector<std::string> arguments;
    bool setup;
  };
  const Case cases[] = {
      {{"/SETUP"}, false}, {{"SETUP x"}, false}, {{"SETUP", "x"}, false}, {{"SETUP "}, false},
      {{"\tSETUP"}, false}, {{"setup"}, true},    {{"  SeTuP"}, true},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    ScratchDir directory;
    TmuxPane modePane;
    ASSERT_EQ(::mkfifo(directory.file("arrivo.cfg").c_str(), 0600), 0);
    std::string command = "exec " + shellQuote(ARRIVO_BINARY);
    for (const std::string& a : c.arguments) command += " " + shellQuote(a);
    startPane(modePane, command, directory.path);
    int fd = -1;
    if (c.setup) {
      // The setup dialog asks its first question, or fails on the error
      // screen; either way it never shows the banner or reads the file.
      ASSERT_TRUE(waitForScreen(
          modePane,
          [](const Screen& s) { return findText(s, "ERROR:") != 0 || findText(s, "Question") != 0; }, kAppear))
          << screenText(capture(modePane));
      EXPECT_EQ(rowText(capture(modePane), 1).find("FreshArrivalsBoard"), std::string::npos);
      fd = ::open(directory.file("arrivo.cfg").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      EXPECT_LT(fd, 0) << "a normal run is reading arrivo.cfg";
    } else {
      EXPECT_TRUE(waitForText(modePane, kBanner, kAppear, 1)) << screenText(capture(modePane));
      fd = ::open(directory.file("arrivo.cfg").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      EXPECT_GE(fd, 0) << "no normal run is reading arrivo.cfg";
    }
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
}  // namespace arrivo::test
