// The 80x25 colour text screen, on a POSIX terminal with ECMA-48 sequences
// and termios. The keyboard side is in keyboard.h.
//
// Colours are the 16 text-mode numbers (0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 white, 8-15 their bright forms); 16-31 are the
// same colours blinking; backgrounds are 0-7. Output is gathered in memory and
// written before every wait for the keyboard, on flushConsole, at the end, and
// by writeLine whenever a tenth of a second has passed since the
// last write, so that progress shows while the program works.
//
// Nothing here may fail a run that is not on a terminal: with stdin or stdout
// redirected the same bytes are written and read.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "system/clock.h"
#include "system/file_io.h"
#include "system/terminal.h"
#include "text/text.h"

namespace arrivo {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// The text-mode colours the program's screens use, by their numbers; a
// foreground plus kBlinking blinks.
namespace colour {
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kWhite = 7;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kYellow = 14;
inline constexpr int kBrightWhite = 15;
inline constexpr int kBlinking = 16;
}  // namespace colour

struct Console {
  int inFd = 0;               // ownIn when there is one, else the caller's
  int outFd = 1;              // ownOut when there is one, else the caller's
  FileHandle ownIn;           // non-blocking ways to a terminal or pipe
  FileHandle ownOut;
  bool inTerminal = false;
  bool mayReadKeys = true;    // false for a run in the background of a shell
  std::string out;                   // written, not yet flushed
  SteadyTime lastFlush{};
  int foreground = 7;         // as setColor took it: 16-31 blink
  int background = 0;
  int row = 1;                // where the cursor stands, as far as we moved it
  int column = 1;
  int pendingByte = -1;       // one byte read ahead, the next key
  bool lineFeedEndsLastLine = false;  // a CR ended the last line, its LF not yet read
  bool restored = false;
  int modesError = 0;         // why the terminal's modes could not be put back

  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  // Restores the terminal on every way out, unwinding included.
  ~Console();
};

// Takes over the terminal on inFd/outFd (takeTerminal): keys are read one at
// a time without echo (signals from the keyboard stay on, so Ctrl-C still
// interrupts), and keys typed before the program started are dropped.
void openConsole(Console& console, int inFd = 0, int outFd = 1,
                 InBackground inBackground = InBackground::waitForTheForeground);

// The end of a run on the console: puts the terminal modes back exactly as
// they were (modesError says when they could not be), drops unread keys,
// then writes what is gathered with the attributes reset and the cursor
// shown; a failed write fails, as every other write to the screen does.
void closeConsole(Console& console);

// The same on every other way out (unwinding, a failure, a signal), and
// never a failure: while a signal is ending the program, the modes come
// back first and the screen gets only what it takes at once, for nothing
// here waits then. Safe to call more than once, and after closeConsole.
void restoreConsole(Console& console) noexcept;

// The warnings of a console that has been closed or restored: the modes
// that could not be put back, and the command that sets them right.
std::vector<std::string> consoleWarnings(const Console& console);

// Blank screen in the current colours, cursor at row 1, column 1.
void clearScreen(Console& console);
// Foreground 0-31, background 0-7 (-1: keep the current one). Out of range
// is a failure.
void setColor(Console& console, int foreground, int background = -1);
// Row 1-25, column 1-80; out of range is a failure.
void locate(Console& console, int row, int column);
// Writes text from the cursor, then goes to column 1 of the next row.
void writeLine(Console& console, std::string_view text);
// One line of a screen: where it starts, its colour on background 0, and
// its text.
struct ScreenText {
  int row;
  int column;
  int colour;
  std::string_view text;
};
// Which of a line's colour and place is set first. The screen shows the
// same either way; the bytes differ, and each screen keeps its own order.
enum class SetFirst { colour, place };
// The colour set and the cursor placed, in that order or the other, then
// writeLine.
void writeLineAt(Console& console, const ScreenText& line, SetFirst first = SetFirst::colour);
// Writes everything gathered so far.
void flushConsole(Console& console);

// Where the cursor goes when it moves on count cells from (row, column) on
// the screen; moveTo places it there (on the last row at most).
struct Cursor {
  int row;
  int column;
};
Cursor advance(Cursor start, std::size_t count);
void moveTo(Console& console, Cursor at);

}  // namespace arrivo
