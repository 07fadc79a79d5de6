// Pieces both bulletins share: the fixed texts, the row cells as callers'
// terminals receive them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "scan/arrivals.h"
#include "text/text.h"

namespace arrivo::bulletin {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::size_t kRuleWidth = 77;

// 77 equals signs.
Text rule();

// Appends text and the CR LF that ends every bulletin line.
inline void appendLine(Text& out, std::string_view text) {
  out += text;
  out += kLineEnd;
}

// The column header for nameChoice: the alias header for exactly "A" or "a",
// the name header for exactly "R" or "r", and nothing (the empty text) for
// any other value, trailing blanks and whole words included.
Text columnHeader(std::string_view nameChoice);

// A cell's bytes as they go into a bulletin. Callers choose their own names
// and cities, and what is in them reaches every caller who reads the
// bulletin, so two kinds of byte are written as a space:
//  - a control byte (below 32, or 127), which the caller's terminal would
//    act on;
//  - an @ that begins a host code, which the host would act on as it shows
//    the file: one that a later @ in the same cell follows (an @...@ macro
//    such as @CLS@ or @HANGUP@), or one followed by X or x and two
//    hexadecimal digits (a colour code such as @X0F). Every other @ stays, so
//    joe@home is listed as it is.
// Bytes 128-255 are the host's 8-bit character set and stay as they are.
Text shownCell(const char* bytes, std::size_t size);

template <std::size_t N>
Text shownCell(const std::array<char, N>& cell) {
  return shownCell(cell.data(), N);
}

// Appends a listed row's cells as both bulletins lay them out: the name
// cell, a blank, the city cell, three blanks, the firstCall cell.
void appendRowCells(Text& out, const ArrivalsRow& row);

}  // namespace arrivo::bulletin
