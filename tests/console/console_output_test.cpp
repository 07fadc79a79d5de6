// The bytes the console writes: colours, positions, lines, and what is left
// on the terminal at the end. The screen is a pipe here; what a terminal
// makes of these bytes is checked by the tests that run the program in tmux.
#include <chrono>
#include <csignal>

#include "console/pipe_console.h"
#include "support/fault_os.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

using ConsoleOutput = PipeConsole;

// The text-mode palette orders blue-green-cyan-red, ANSI orders
// red-green-yellow-blue: every colour is spelt out, never left to the
// terminal's default, and every sequence starts from a reset.
TEST_F(ConsoleOutput, SetColorMapsTheTextModePalette) {
  struct Case {
    int foreground, background;
    const char* bytes;
  };
  const Case cases[] = {
      {0, 0, "\x1b[0;30;40m"},    {1, 0, "\x1b[0;34;40m"},    {2, 0, "\x1b[0;32;40m"},
      {3, 0, "\x1b[0;36;40m"},    {4, 0, "\x1b[0;31;40m"},    {5, 0, "\x1b[0;35;40m"},
      {6, 0, "\x1b[0;33;40m"},    {7, 0, "\x1b[0;37;40m"},    {8, 0, "\x1b[0;90;40m"},
      {9, 0, "\x1b[0;94;40m"},    {10, 0, "\x1b[0;92;40m"},   {11, 0, "\x1b[0;96;40m"},
      {12, 0, "\x1b[0;91;40m"},   {13, 0, "\x1b[0;95;40m"},   {14, 0, "\x1b[0;93;40m"},
      {15, 0, "\x1b[0;97;40m"},   {16, 0, "\x1b[0;5;30;40m"}, {20, 0, "\x1b[0;5;31;40m"},
      {25, 0, "\x1b[0;5;94;40m"}, {31, 0, "\x1b[0;5;97;40m"}, {7, 1, "\x1b[0;37;44m"},
      {7, 3, "\x1b[0;37;46m"},    {7, 4, "\x1b[0;37;41m"},    {7, 6, "\x1b[0;37;43m"},
      {7, 7, "\x1b[0;37;47m"},
      // Black again after another background: 0 is a background like the others.
      {7, 0, "\x1b[0;37;40m"},
  };
  for (const Case& c : cases) {
    setColor(console, c.foreground, c.background);
    EXPECT_EQ(written(), c.bytes) << "setColor(" << c.foreground << ", " << c.background << ")";
  }
}

TEST_F(ConsoleOutput, LaterSetColorClearsBlinkAndBrightness) {
  setColor(console, 25, 0);
  setColor(console, 1);
  EXPECT_EQ(written(), "\x1b[0;5;94;40m\x1b[0;34;40m");
}

TEST_F(ConsoleOutput, OmittedBackgroundStaysAsItWas) {
  setColor(console, 7, 4);
  setColor(console, 14);
  EXPECT_EQ(written(), "\x1b[0;37;41m\x1b[0;93;41m");
}

TEST_F(ConsoleOutput, ColourOrPositionOutOfRangeIsAFailure) {
  for (int foreground : {-1, 32, 255}) EXPECT_THROW(setColor(console, foreground, 0), Failure) << foreground;
  for (int background : {-2, 8, 15}) EXPECT_THROW(setColor(console, 7, background), Failure) << background;
  struct Position {
    int row, column;
  };
  for (Position p : {Position{0, 1}, Position{26, 1}, Position{1, 0}, Position{1, 81}, Position{-1, -1}})
    EXPECT_THROW(locate(console, p.row, p.column), Failure) << p.row << "," << p.column;
  EXPECT_EQ(written(), "") << "a refused call must not write anything";

  locate(console, 1, 1);
  locate(console, 25, 80);
  EXPECT_EQ(written(), "\x1b[1;1H\x1b[25;80H");
}

// std::string written after a clear keeps the colour set before it, as on the
// text-mode screen; before any setColor that is 7 on 0, spelt out.
TEST_F(ConsoleOutput, ClearScreenKeepsTheColoursAndHomesTheCursor) {
  clearScreen(console);
  setColor(console, 30, 0);
  clearScreen(console);
  EXPECT_EQ(written(), "\x1b[0;37;40m\x1b[2J\x1b[H\x1b[0;5;93;40m\x1b[0;5;93;40m\x1b[2J\x1b[H");
  EXPECT_EQ(console.row, 1);
  EXPECT_EQ(console.column, 1);
}

TEST_F(ConsoleOutput, WriteLineEndsWithCarriageReturnLineFeed) {
  locate(console, 13, 18);
  writeLine(console, "ERROR:");
  writeLine(console, "");
  EXPECT_EQ(written(), "\x1b[13;18HERROR:\r\n\r\n");
}

// Where the console believes the cursor stands decides where readLine
// erases; it must agree with the terminal, which after a CR LF stands in
// column 1 of the next row, also when the text filled its row to column 80.
TEST_F(ConsoleOutput, CursorAfterWriteLineIsColumnOneOfTheNextRow) {
  struct Case {
    int row, column;
    std::size_t length;
    int rowAfter;
  };
  const Case cases[] = {
      {13, 25, 40, 14},  // the error screen's sentence
      {1, 17, 50, 2},    // the banner
      {5, 71, 10, 6},    // ends exactly in column 80
      {5, 1, 80, 6},     // a whole row
      {5, 1, 81, 7},     // one byte onto the next row
      {5, 1, 0, 6},      // an empty line
  };
  for (const Case& c : cases) {
    locate(console, c.row, c.column);
    writeLine(console, std::string(c.length, 'x'));
    EXPECT_EQ(console.row, c.rowAfter) << c.row << "," << c.column << " + " << c.length;
    EXPECT_EQ(console.column, 1) << c.row << "," << c.column << " + " << c.length;
  }
}

// The banner must be on the screen while the configuration is read, even
// when that read takes long; later lines show at least every tenth of a
// second.
TEST_F(ConsoleOutput, OutputShowsWithoutWaitingForTheKeyboard) {
  const OwnClock clock;
  clearScreen(console);
  writeLine(console, "first");
  EXPECT_EQ(shown(), "\x1b[0;37;40m\x1b[2J\x1b[Hfirst\r\n");
  moveOwnClock(std::chrono::milliseconds(90));
  writeLine(console, " 6 ");
  EXPECT_EQ(shown(), "") << "shown before a tenth of a second has passed";
  moveOwnClock(std::chrono::milliseconds(20));
  writeLine(console, " 7 ");
  EXPECT_EQ(shown(), " 6 \r\n 7 \r\n");
}

TEST_F(ConsoleOutput, RestoreResetsAttributesAndShowsTheCursorOnce) {
  setColor(console, 25, 0);
  writeLine(console, "x");
  EXPECT_FALSE(console.inTerminal);
  restoreConsole(console);
  restoreConsole(console);
  EXPECT_EQ(shown(), "\x1b[0;5;94;40mx\r\n\x1b[0m\x1b[?25h");
}

// A screen that went away (the pipe's reader gone) makes a later write a
// failure the error trap can take; the restore at the end never throws.
TEST_F(ConsoleOutput, ClosedScreenFailsTheWriteButNotTheRestore) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  screen.closeRead();
  EXPECT_THROW(
      {
        writeLine(console, "lost");
        flushConsole(console);
      },
      Failure);
  writeLine(console, "lost too");
  restoreConsole(console);
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace arrivo::test
