// The console on a pseudo-terminal: the keyboard modes it sets and puts
// back, and keys typed at a terminal. (Ctrl-C as a signal needs a terminal
// that is the program's own; the tests that run the program in tmux cover
// it.)
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/keyboard.h"
#include "support/clock.h"
#include "support/pipes.h"

namespace arrivo {
namespace {

struct PseudoTerminal : testing::Test {
  int master = -1;
  int slave = -1;

  void SetUp() override {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const char* name = ::ptsname(master);
    ASSERT_NE(name, nullptr);
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }

  void press(std::string_view keys) {
    ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // What the console sent to the terminal so far, once it has passed
  // through: everything that came out before a marker written after it.
  std::string shown() { return test::readUpToMarker(master, slave, 10); }

  // The keys still waiting to be read, up to a key pressed now: a key left
  // over from before comes first.
  std::string keysLeftBefore(std::string_view later) {
    press(later);
    std::string left = test::readUntil(slave, later, 10);
    return left.substr(0, left.find(later));
  }
};

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

TEST_F(PseudoTerminal, KeysOneAtATimeWithoutEchoAndModesPutBackExactly) {
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  {
    Console console;
    openConsole(console, slave, slave);
    EXPECT_TRUE(console.inTerminal);
    termios during{};
    ASSERT_EQ(::tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "keys must come one at a time, echoed by the console";
    EXPECT_NE(during.c_lflag & ISIG, 0u) << "Ctrl-C must still interrupt";
    EXPECT_EQ(during.c_iflag & ICRNL, 0u) << "Enter must arrive as CR";
    // The destructor restores: the path every unwinding takes.
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_TRUE(sameModes(before, after));
}

// A program that ends in std::terminate (an exception where none may be)
// aborts with no destructor run: the terminal is given back all the same,
// its modes as they were and the screen reset, before the abort.
TEST_F(PseudoTerminal, StdTerminateGivesTheTerminalBackBeforeTheAbort) {
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* console = new Console;  // never destroyed: nothing on the way out but terminate
    openConsole(*console, slave, slave);
    std::terminate();
  }
  int raw = 0;
  ASSERT_EQ(::waitpid(child, &raw, 0), child);
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGABRT) << raw;
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_TRUE(sameModes(before, after)) << "the terminal was left in the program's modes";
  EXPECT_EQ(shown(), "\x1b[0m\x1b[?25h");
}

TEST_F(PseudoTerminal, RestoreThenDestructorPutsBackOnce) {
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  {
    Console console;
    openConsole(console, slave, slave);
    restoreConsole(console);
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_TRUE(sameModes(before, after));
    // A change made after the restore (by the shell, say) is not undone by
    // the destructor.
    termios changed = after;
    changed.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &changed), 0);
  }
  termios last{};
  ASSERT_EQ(::tcgetattr(slave, &last), 0);
  EXPECT_EQ(last.c_lflag & ECHO, 0u);
  EXPECT_EQ(shown(), "\x1b[0m\x1b[?25h");
}

TEST_F(PseudoTerminal, ReadLineEditsAndEchoesInPlace) {
  Console console;
  openConsole(console, slave, slave);
  locate(console, 7, 6);
  flushConsole(console);
  shown();
  press("ab\x7f"
        "c\"\x1b[A\td\r");
  EXPECT_EQ(readLine(console), "ac      d");
  // The quote rings the bell instead of showing; the arrow key leaves no
  // trace; the Tab shows as blanks; Enter writes no line end.
  EXPECT_EQ(shown(), "ab\x1b[7;7H \x1b[7;7Hc\x07      d");
  EXPECT_EQ(console.row, 7);
  EXPECT_EQ(console.column, 15);
}

TEST_F(PseudoTerminal, EchoContinuesOnTheNextRowAtColumnEighty) {
  Console console;
  openConsole(console, slave, slave);
  locate(console, 7, 78);
  flushConsole(console);
  shown();
  press("abcd\r");
  EXPECT_EQ(readLine(console), "abcd");
  EXPECT_EQ(shown(), "abc\x1b[8;1Hd");
}

TEST_F(PseudoTerminal, PauseEndsOnAKeyAndConsumesItsWholeSequence) {
  Console console;
  openConsole(console, slave, slave);
  press("\x1b[A");
  EXPECT_LT(test::secondsFor([&] { pauseSeconds(console, 2); }), 0.5);
  EXPECT_EQ(keysLeftBefore("!"), "") << "the rest of the key would reach the shell";
}

}  // namespace
}  // namespace arrivo
