// The keyboard read from a pipe, as in an unattended setup: one line at a
// time under the same editing rules as at a terminal, and the timed pause.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console/pipe_console.h"
#include "support/fault_os.h"
#include "support/blocked_call.h"
#include "support/clock.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

using ConsoleInput = PipeConsole;

std::string repeated(char byte, std::size_t count) { return std::string(count, byte); }

TEST_F(ConsoleInput, ReadLineAppliesTheEditingRules) {
  struct Case {
    const char* what;
    std::string typed;
    std::string line;
  };
  const Case cases[] = {
      {"LF ends", "hello\nworld\n", "hello"},
      {"CR LF ends", "hello\r\nworld\r\n", "hello"},
      {"empty line", "\n", ""},
      {"last line without its end", "tail", "tail"},
      {"blanks and commas stay", "  My BBS, Inc.  \n", "  My BBS, Inc.  "},
      {"Backspace 0x7F erases", "abd\x7f"
                                "c\n",
       "abc"},
      {"Backspace 0x08 erases", "abd\bc\n", "abc"},
      {"Backspace on an empty line does nothing", "\x7f\x7f\bx\n", "x"},
      {"Tab fills to the next multiple of 8", "a\tb\n", "a       b"},
      {"Tab at a multiple of 8 gives 8 blanks", "12345678\tx\n", "12345678        x"},
      {"Tab alone", "\t\n", "        "},
      {"double quote dropped", "say \"hi\"\n", "say hi"},
      {"arrow key swallowed", "a\x1b[Ab\n", "ab"},
      {"function key swallowed", "a\x1bOPb\x1b[15~c\n", "abc"},
      {"lone Escape dropped", "a\x1b\x1b"
                              "b\n",
       "ab"},
      {"other control bytes ignored", "a\x01\x1a\x7"
                                      "b\n",
       "ab"},
      {"8-bit bytes kept", "Caf\xe9 \x80\xff\xb0\n", "Caf\xe9 \x80\xff\xb0"},
      {"at most 255 bytes", repeated('x', 300) + "\n", repeated('x', 255)},
      {"Backspace after the limit", repeated('x', 256) + "\x7fy\n", repeated('x', 254) + "y"},
      {"Tab that would pass the limit is ignored", repeated('x', 250) + "\t\n", repeated('x', 250)},
      {"Tab that reaches the limit", repeated('x', 247) + "\t\n", repeated('x', 247) + " "},
  };
  for (const Case& c : cases) {
    Pipe keys;
    Pipe shownBytes;
    Console local;
    openConsole(local, keys.readEnd, shownBytes.writeEnd);
    ASSERT_EQ(::write(keys.writeEnd, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
    keys.closeWrite();
    EXPECT_EQ(readLine(local), c.line) << c.what;
  }
}

TEST_F(ConsoleInput, LinesFollowOneAnother) {
  type("one\r\ntwo\nthree\rfour\r\n\r\n");
  for (const char* line : {"one", "two", "three", "four", ""}) EXPECT_EQ(readLine(console), line);
  EXPECT_THROW(readLine(console), Failure) << "the input has ended";
}

// A writer may send the CR and the LF of one line end separately.
TEST_F(ConsoleInput, CarriageReturnAndLineFeedInSeparateWrites) {
  type("one\r", false);
  EXPECT_EQ(readLine(console), "one");
  type("\ntwo\r\n");
  EXPECT_EQ(readLine(console), "two");
  EXPECT_THROW(readLine(console), Failure);
}

TEST_F(ConsoleInput, EndOfInputBeforeAnyLineIsAFailure) {
  type("");
  EXPECT_THROW(readLine(console), Failure);
}

// A Ctrl-C byte ends the program as a Ctrl-C key does, not as a failure.
TEST_F(ConsoleInput, ControlCInterrupts) {
  type("ab\x03\n");
  try {
    readLine(console);
    ADD_FAILURE() << "readLine returned";
  } catch (const Interrupted& interrupted) {
    EXPECT_EQ(interrupted.signal, SIGINT);
  }
}

// The echo lands where the answer is typed, an erased byte is blanked at its
// own place, and no line end follows the answer.
TEST_F(ConsoleInput, EchoAndEraseStayOnTheInputRow) {
  locate(console, 7, 6);
  written();
  type("ab\x7f"
       "c\r\n");
  EXPECT_EQ(readLine(console), "ac");
  EXPECT_EQ(written(), "ab\x1b[7;7H \x1b[7;7Hc");
  EXPECT_EQ(console.row, 7);
  EXPECT_EQ(console.column, 8);
}

TEST_F(ConsoleInput, TooLongAnswerRingsTheBell) {
  type(repeated('x', 256) + "\n");
  EXPECT_EQ(readLine(console), repeated('x', 255));
  EXPECT_EQ(written().back(), '\x07');
}

// The bell is for a person at a terminal: from a pipe, a double quote is
// dropped without one, while a key past the limit still rings it.
TEST_F(ConsoleInput, BellsFromAPipe) {
  struct Case {
    const char* what;
    std::string typed;
    std::string line;
    long bells;
  };
  const Case cases[] = {
      {"double quotes dropped", "say \"hi\"\n", "say hi", 0},
      {"a key past the limit", repeated('x', 256) + "\n", repeated('x', 255), 1},
      {"a Tab past the limit", repeated('x', 250) + "\t\n", repeated('x', 250), 1},
  };
  for (const Case& c : cases) {
    Pipe keys;
    Pipe shownBytes;
    Console local;
    openConsole(local, keys.readEnd, shownBytes.writeEnd);
    writeAll(keys.writeEnd, c.typed);
    keys.closeWrite();
    EXPECT_EQ(readLine(local), c.line) << c.what;
    flushConsole(local);
    const std::string screen = readWaiting(shownBytes.readEnd);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\a'), c.bells) << c.what;
  }
}

// Where the console waits for the rest of an escape sequence: in a wait with
// a time limit on the keyboard alone.
bool waitsForTheRestOfASequence(pid_t reader) {
  const std::optional<test::BlockedCall> call = test::blockedCall(reader);
  return call && call->number == SYS_ppoll && call->arguments[1] == 1 && call->arguments[2] != 0;
}

// ... and where it waits for the next key, for as long as it takes.
bool waitsForTheNextKey(pid_t reader) {
  const std::optional<test::BlockedCall> call = test::blockedCall(reader);
  return call && call->number == SYS_ppoll && call->arguments[1] == 1 && call->arguments[2] == 0;
}

// A terminal may send a key's sequence in two pieces, the ESC and then the
// rest a moment later: the rest, when it comes while the console still waits
// for it, belongs to the key.
TEST_F(ConsoleInput, AnEscapeSequenceInTwoPiecesIsOneKey) {
  if (!test::kBlockedCallsShow) GTEST_SKIP() << "the wait of the console cannot be seen under an emulator";
  const auto reader = static_cast<pid_t>(::syscall(SYS_gettid));
  bool sawTheWait = false;
  std::thread terminal([&] {
    writeAll(keyboard.writeEnd, "a\x1b");
    sawTheWait = waitUntil([&] { return waitsForTheRestOfASequence(reader); }, 10);
    writeAll(keyboard.writeEnd, "[Ab\n");
    keyboard.closeWrite();
  });
  const std::string line = readLine(console);
  terminal.join();
  EXPECT_TRUE(sawTheWait) << "the console did not wait for the rest of the sequence";
  EXPECT_EQ(line, "ab");
}

// An ESC alone is given its whole time for a sequence to follow, and is then
// dropped; what comes after is text again.
TEST_F(ConsoleInput, ALoneEscapeWaitsItsFiftyMillisecondsForTheRest) {
  if (!test::kBlockedCallsShow) GTEST_SKIP() << "the wait of the console cannot be seen under an emulator";
  const auto reader = static_cast<pid_t>(::syscall(SYS_gettid));
  bool sawTheWaits = false;
  double waited = 0;
  std::thread terminal([&] {
    const auto typed = Clock::now();
    writeAll(keyboard.writeEnd, "a\x1b");
    sawTheWaits = waitUntil([&] { return waitsForTheRestOfASequence(reader); }, 10) &&
                  waitUntil([&] { return waitsForTheNextKey(reader); }, 10);
    waited = secondsSince(typed);
    writeAll(keyboard.writeEnd, "[b\n");
    keyboard.closeWrite();
  });
  const std::string line = readLine(console);
  terminal.join();
  EXPECT_TRUE(sawTheWaits);
  EXPECT_GE(waited, 0.050) << "the wait for the rest of a sequence was cut short";
  EXPECT_EQ(line, "a[b");
}

TEST_F(ConsoleInput, PauseEndsAtOnceOnAByteAndConsumesOnlyIt) {
  type("xy\n", false);
  EXPECT_LT(secondsFor([&] { pauseSeconds(console, 1); }), 0.5);
  EXPECT_EQ(readLine(console), "y");
}

TEST_F(ConsoleInput, PauseEndsAtOnceOnAKeyReadAheadByReadLine) {
  type("a\rb");
  EXPECT_EQ(readLine(console), "a");
  EXPECT_LT(secondsFor([&] { pauseSeconds(console, 1); }), 0.5);
}

TEST_F(ConsoleInput, PauseWaitsOutItsTimeWithoutAKey) {
  struct Case {
    const char* what;
    bool endInput;
  };
  for (Case c : {Case{"input open, silent", false}, Case{"at end of input", true}}) {
    Pipe keys;
    Pipe shownBytes;
    Console local;
    openConsole(local, keys.readEnd, shownBytes.writeEnd);
    if (c.endInput) keys.closeWrite();
    const OwnClock clock;
    const auto start = ownClockTime();
    pauseSeconds(local, 4);
    EXPECT_EQ(ownClockTime() - start, std::chrono::seconds(4)) << c.what;
  }
}

TEST_F(ConsoleInput, PauseFromNullDeviceWaitsOutItsTime) {
  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  Console local;
  openConsole(local, null, screen.writeEnd);
  const OwnClock clock;
  const auto start = ownClockTime();
  pauseSeconds(local, 4);
  EXPECT_EQ(ownClockTime() - start, std::chrono::seconds(4));
  restoreConsole(local);
  ::close(null);
}

}  // namespace
}  // namespace arrivo::test
