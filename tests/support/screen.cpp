/*
 * Turns the escape-coded text of a tmux capture into a grid of cells and answers questions about
 * that grid. parseCapture walks the bytes once while a Pen carries the attributes set by SGR
 * sequences, and cellFor stamps that pen into each cell, changing ANSI colour order to text-mode
 * order. The functions that read the grid all go through cellAt, directly or by way of rowText, so
 * the step from 1-based positions to the 0-based array is made in one place. The parser leaves the
 * cursor fields at their defaults; capture in tmux.cpp fills them in.
 */
#include "support/screen.h"

#include <stdexcept>
#include <vector>

namespace arrivo::test {

namespace {

// ANSI colour index (red-green-yellow-blue order) to the text-mode number
// (blue-green-cyan-red order).
constexpr int kTextModeColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The attributes in force while the capture is read.
struct Pen {
  int ansiForeground = -1;  // 0-15 in ANSI order, -1 default
  int ansiBackground = -1;
  bool bold = false;
  bool blink = false;
};

// The low three bits pick the hue and the bright half is added back afterwards: ANSI 12 (bright
// blue) gives kTextModeColour[4] + 8 = 9.
int textModeColour(int ansi) {
  if (ansi < 0) return kDefaultColour;
  return kTextModeColour[ansi % 8] + (ansi >= 8 ? 8 : 0);
}

// Bold raises a local copy of the foreground, not the pen's, so a later code 22 brings the normal
// colour back. Bold with code 33 is ANSI 3, raised to 11, stored as 6 + 8 = 14. A default
// foreground stays the default even when bold.
Cell cellFor(const Pen& pen, char byte) {
  Cell cell;
  cell.byte = byte;
  int ansi = pen.ansiForeground;
  // The terminal shows bold with a normal colour as its bright form.
  if (pen.bold && ansi >= 0 && ansi < 8) ansi += 8;
  cell.foreground = textModeColour(ansi);
  cell.background = textModeColour(pen.ansiBackground);
  cell.bold = pen.bold;
  cell.blink = pen.blink;
  return cell;
}

// An empty field counts as 0, so the bare sequence ESC[m yields one 0, which applySgr takes as a
// reset, and "1;;33" yields 1, 0, 33.
std::vector<int> parameters(std::string_view text) {
  std::vector<int> out;
  int value = 0;
  bool any = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else {
      out.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  out.push_back(any ? value : 0);
  return out;
}

// Codes act on the pen from left to right, so "0;1;33" clears everything first and then sets bold
// and yellow. Codes without a branch here leave the pen as it was.
void applySgr(Pen& pen, std::string_view text) {
  std::vector<int> codes = parameters(text);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    int code = codes[i];
    if (code == 0) {
      pen = Pen{};
    } else if (code == 1) {
      pen.bold = true;
    } else if (code == 22) {
      pen.bold = false;
    } else if (code == 5 || code == 6) {
      pen.blink = true;
    } else if (code == 25) {
      pen.blink = false;
    } else if (code >= 30 && code <= 37) {
      pen.ansiForeground = code - 30;
    } else if (code >= 90 && code <= 97) {
      pen.ansiForeground = code - 90 + 8;
    } else if (code == 39) {
      pen.ansiForeground = -1;
    } else if (code >= 40 && code <= 47) {
      pen.ansiBackground = code - 40;
    } else if (code >= 100 && code <= 107) {
      pen.ansiBackground = code - 100 + 8;
    } else if (code == 49) {
      pen.ansiBackground = -1;
    } else if (code == 38 || code == 48) {
      // 256-colour and direct colour forms: only the first 16 have a
      // text-mode number; anything else counts as a colour we cannot name.
      int& target = code == 38 ? pen.ansiForeground : pen.ansiBackground;
      if (i + 2 < codes.size() && codes[i + 1] == 5) {
        target = codes[i + 2] < 16 ? codes[i + 2] : 99;
        // Steps over the arguments so that they are not taken for codes of their own: the last 1
        // in "38;5;1" would otherwise switch bold on.
        i += 2;
      } else if (i + 4 < codes.size() && codes[i + 1] == 2) {
        target = 99;
        i += 4;
      }
    }
  }
}

}  // namespace

Screen parseCapture(std::string_view captured) {
  Screen screen;
  Pen pen;
  int row = 0;
  int column = 0;
  std::size_t i = 0;
  while (i < captured.size()) {
    auto byte = static_cast<unsigned char>(captured[i]);
    if (byte == 0x1b && i + 1 < captured.size() && captured[i + 1] == '[') {
      // Finds the final byte, the first one in 0x40-0x7e. For ESC[1;33m that is the m, and the
      // text between bracket and m, "1;33", goes to applySgr. Sequences with another final byte
      // are skipped and take up no cell.
      std::size_t end = i + 2;
      while (end < captured.size() && (captured[end] < 0x40 || captured[end] > 0x7e)) ++end;
      // A capture that ends inside a sequence ends the parse; the cells filled so far stand.
      if (end >= captured.size()) break;
      if (captured[end] == 'm') applySgr(pen, captured.substr(i + 2, end - i - 2));
      i = end + 1;
      continue;
    }
    if (byte == '\n') {
      ++row;
      column = 0;
      ++i;
      continue;
    }
    char shown = static_cast<char>(byte);
    ++i;
    if (byte >= 0x80) {
      // One UTF-8 character: its continuation bytes belong to the same cell.
      while (i < captured.size() && (static_cast<unsigned char>(captured[i]) & 0xc0) == 0x80) ++i;
      shown = '?';
    }
    // Positions outside the grid are counted but not stored. The newline that ends row 25 moves
    // row past the last index, which does no harm because of this test.
    if (row < kScreenRows && column < kScreenColumns) screen.cells[row][column] = cellFor(pen, shown);
    ++column;
  }
  return screen;
}

// The reference points into screen, so it must not outlive it.
const Cell& cellAt(const Screen& screen, int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns)
    throw std::out_of_range("no cell at " + std::to_string(row) + "," + std::to_string(column));
  return screen.cells[row - 1][column - 1];
}

// Always 80 bytes long, so index p is column p + 1; expectText relies on that to cut out the part
// it compares.
std::string rowText(const Screen& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) text += cellAt(screen, row, column).byte;
  return text;
}

std::string screenText(const Screen& screen) {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line = rowText(screen, row);
    // On a blank row the search returns npos, and npos + 1 wraps to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    if (row < kScreenRows) text += '\n';
  }
  return text;
}

// Looks at the bytes only: a row of blanks on a coloured background is blank too.
bool rowIsBlank(const Screen& screen, int row) {
  return rowText(screen, row).find_first_not_of(' ') == std::string::npos;
}

// Each row is searched by itself, so text that runs on from one row to the next is not found.
int findText(const Screen& screen, std::string_view text) {
  for (int row = 1; row <= kScreenRows; ++row) {
    if (rowText(screen, row).find(text) != std::string::npos) return row;
  }
  return 0;
}

std::string describeRow(const Screen& screen, int row) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string fg;
  std::string bg;
  std::string attributes;
  for (int column = 1; column <= kScreenColumns; ++column) {
    const Cell& cell = cellAt(screen, row, column);
    fg += cell.foreground >= 0 && cell.foreground < 16 ? kDigits[cell.foreground] : '.';
    bg += cell.background >= 0 && cell.background < 16 ? kDigits[cell.background] : '.';
    attributes += cell.bold && cell.blink ? 'B' : cell.bold ? 'b' : cell.blink ? 'k' : ' ';
  }
  std::string rule = "         ";
  for (int column = 1; column <= kScreenColumns; ++column) rule += column % 10 == 0 ? char('0' + column / 10) : ' ';
  return rule + "\n" + "row " + (row < 10 ? " " : "") + std::to_string(row) + " : |" + rowText(screen, row) +
         "|\n  fg   : |" + fg + "|\n  bg   : |" + bg + "|\n  attr : |" + attributes + "|";
}

testing::AssertionResult expectText(const Screen& screen, int row, int column, std::string_view text,
                                    int foreground, int background) {
  // Checked first, so that the cell lookups below cannot throw. Two bytes at column 79 end at
  // column 80 and fit; three do not.
  if (row < 1 || row > kScreenRows || column < 1 || column + static_cast<int>(text.size()) - 1 > kScreenColumns)
    return testing::AssertionFailure() << "\"" << text << "\" cannot stand at row " << row << " column " << column;
  std::string problem;
  std::string shown = rowText(screen, row).substr(static_cast<std::size_t>(column - 1), text.size());
  if (shown != text) problem = "text differs: found \"" + shown + "\"";
  // Stops at the first cell that differs, so the message names one problem; a difference in the
  // text itself skips the colour checks.
  for (std::size_t i = 0; problem.empty() && i < text.size(); ++i) {
    const Cell& cell = cellAt(screen, row, column + static_cast<int>(i));
    std::string where = " at column " + std::to_string(column + static_cast<int>(i));
    if (foreground != kAnyColour) {
      // Foreground 30 asks for colour 30 % 16 = 14, blinking. With kAnyColour the blink goes
      // unchecked as well.
      bool blink = foreground >= 16;
      if (cell.foreground != foreground % 16)
        problem = "foreground " + std::to_string(cell.foreground) + where + ", expected " + std::to_string(foreground % 16);
      else if (cell.blink != blink)
        problem = std::string(cell.blink ? "blinking" : "not blinking") + where;
    }
    if (problem.empty() && background != kAnyColour && cell.background != background)
      problem = "background " + std::to_string(cell.background) + where + ", expected " + std::to_string(background);
  }
  if (problem.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "expected \"" << text << "\" at row " << row << " column " << column
                                     << ": " << problem << "\n"
                                     << describeRow(screen, row);
}

}  // namespace arrivo::test
