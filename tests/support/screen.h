// A captured 80x25 text screen, as tmux shows it: for every cell the byte and
// its colours as text-mode colour numbers, and where the cursor stands.
//
// Rows and columns count from 1, as on the program's own screen. A colour of
// kDefaultColour means the terminal's own default was in force for that cell
// (the program never asks for it, so a test that sees it has found a fault).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace arrivo::test {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kDefaultColour = -1;
// For expectText: the colour is not checked.
constexpr int kAnyColour = -2;

struct Cell {
  // The byte shown; a character outside ASCII is shown as '?'.
  char byte = ' ';
  // 0-15 (bold with a colour 0-7 counts as the bright colour), or
  // kDefaultColour.
  int foreground = kDefaultColour;
  // 0-7, or kDefaultColour.
  int background = kDefaultColour;
  bool bold = false;
  bool blink = false;
};

struct Screen {
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells{};
  int cursorRow = 1;
  int cursorColumn = 1;
};

// Reads the output of `tmux capture-pane -p -e -N`: one line per row (-N
// keeps the blanks written at its end, with their colours), SGR
// sequences carried from cell to cell and from line to line.
Screen parseCapture(std::string_view captured);

const Cell& cellAt(const Screen& screen, int row, int column);

// The 80 bytes of a row, blanks included.
std::string rowText(const Screen& screen, int row);

// Every row with its trailing blanks cut, joined by '\n' (for messages).
std::string screenText(const Screen& screen);

bool rowIsBlank(const Screen& screen, int row);

// The first row (1-25) whose text contains text, 0 when none does.
int findText(const Screen& screen, std::string_view text);

// The row's text and, under it, a line of foreground colours (hex digit per
// cell, '.' for the default colour), a line of backgrounds and a line marking
// bold (b), blink (k) or both (B).
std::string describeRow(const Screen& screen, int row);

// Success when text stands at row/column and every one of its cells has
// the foreground and background asked for (kAnyColour: not checked). The
// foreground is given as the program's setColor takes it: 0-15, or 16-31 for
// the same colour blinking; a colour 0-15 also requires that the cell does
// not blink. On failure the message shows the row with its colours.
testing::AssertionResult expectText(const Screen& screen, int row, int column, std::string_view text,
                                    int foreground = kAnyColour, int background = kAnyColour);

}  // namespace arrivo::test
