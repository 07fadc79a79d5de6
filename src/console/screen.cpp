// Screen output: colours, cursor placement and text, gathered in memory.
#include "console/console.h"
#include "system/failure.h"

namespace arrivo {

namespace {

constexpr auto kFlushInterval = std::chrono::milliseconds(100);

// A text-mode colour number to the ANSI colour digit: the PC palette orders
// blue-green-cyan-red, ANSI orders red-green-yellow-blue.
constexpr int kAnsiDigit[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The colours as set, every one explicit: the terminal's own default colours
// are never relied on.
void appendColours(Console& console) {
  const bool blink = console.foreground >= 16;
  const int colour = console.foreground % 16;
  const int code = (colour >= 8 ? 90 : 30) + kAnsiDigit[colour % 8];
  console.out += "\x1b[0;";
  if (blink) console.out += "5;";
  console.out += std::to_string(code) + ";" + std::to_string(40 + kAnsiDigit[console.background]) + "m";
}

void appendText(Console& console, std::string_view text) {
  console.out.append(text);
  const Cursor at = advance(Cursor{console.row, console.column}, text.size());
  console.row = at.row > kScreenRows ? kScreenRows : at.row;
  console.column = at.column;
}

// A person watching must see the screen move while the program works, and
// a write per line would be wasted on a scan that rewrites a row thousands of
// times a second.
void flushNowAndThen(Console& console) {
  if (steadyNow() - console.lastFlush >= kFlushInterval) flushConsole(console);
}

}  // namespace

Cursor advance(Cursor start, std::size_t count) {
  const int offset = start.column - 1 + static_cast<int>(count);
  return Cursor{start.row + offset / kScreenColumns, offset % kScreenColumns + 1};
}

void moveTo(Console& console, Cursor at) {
  if (at.row > kScreenRows) at.row = kScreenRows;
  console.out += "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.column) + "H";
  console.row = at.row;
  console.column = at.column;
}

void clearScreen(Console& console) {
  // The erase takes the current background; the colours stay as set.
  appendColours(console);
  console.out += "\x1b[2J\x1b[H";
  console.row = 1;
  console.column = 1;
}

void setColor(Console& console, int foreground, int background) {
  if (foreground < 0 || foreground > 31) fail("colour out of range: " + std::to_string(foreground));
  if (background < -1 || background > 7) fail("background out of range: " + std::to_string(background));
  console.foreground = foreground;
  if (background >= 0) console.background = background;
  appendColours(console);
}

void locate(Console& console, int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns)
    fail("position out of range: " + std::to_string(row) + "," + std::to_string(column));
  moveTo(console, Cursor{row, column});
}

void writeLine(Console& console, std::string_view text) {
  appendText(console, text);
  console.out += "\r\n";
  if (console.column != 1 || text.empty()) console.row = console.row < kScreenRows ? console.row + 1 : kScreenRows;
  console.column = 1;
  flushNowAndThen(console);
}

void writeLineAt(Console& console, const ScreenText& line, SetFirst first) {
  if (first == SetFirst::colour) setColor(console, line.colour, 0);
  locate(console, line.row, line.column);
  if (first == SetFirst::place) setColor(console, line.colour, 0);
  writeLine(console, line.text);
}

}  // namespace arrivo
