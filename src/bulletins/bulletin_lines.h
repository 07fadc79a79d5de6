// The one layout of both bulletins: the lines of the frame in their order,
// each made of pieces of text. The MONO bulletin writes the pieces as they
// are; the ANSI bulletin writes the same pieces with a cursor position
// before the lines that have a screen row and a colour code before each
// piece with a colour of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "scan/arrivals.h"
#include "text/text.h"

namespace arrivo::bulletin {

inline constexpr std::string_view kLineEnd = "\r\n";

// What a piece paints, for the ANSI bulletin's colours.
enum class Ink {
  unchanged,  // no colour code of its own: the colour in force goes on
  bbsName,
  greeting,
  rule,
  columnHeader,
  ruleBelowHeader,  // resets the header's white background first
  oddRow,
  evenRow,
  totalWords,
  totalDate,
  totalCount,
  footer,
  pauseCode,
};

// The two bulletins differ by a blank in two places: the title's first
// column, which the MONO bulletin writes as a blank and the ANSI bulletin
// steps over, and the blanks that end the title and the footer.
enum class Only { both, mono, ansi };

struct Piece {
  Ink ink;
  std::string text;
  Only only = Only::both;
};

// How the ANSI bulletin places a line: right after the line before it, at
// column 1 of a screen row of its own, or at column 2 of a screen cleared
// in black (the title).
enum class Place { next, screenRow, clearedScreen };

struct FrameLine {
  Place place = Place::next;
  std::size_t screenRow = 0;  // for Place::screenRow
  std::vector<Piece> pieces;
};

// The lines of a bulletin, in order: the title, a rule, the column header
// (only when nameChoice selects a name), a rule, one line for every row in
// use, a rule, the total, a rule, the footer, a spacer and the host's pause
// code. A row keeps its own screen row and colour, taken from its number in
// the list, whatever rows before it were skipped. foundCount outside
// 0..9,999,999 fails.
//
// A row's cells are written as callers' terminals receive them. Callers
// choose their own names and cities, and what is in them reaches every
// caller who reads the bulletin, so two kinds of byte are written as a space:
//  - a control byte (below 32, or 127), which the caller's terminal would
//    act on;
//  - an @ that begins a host code, which the host would act on as it shows
//    the file: one that a later @ in the same cell follows (an @...@ macro
//    such as @CLS@ or @HANGUP@), or one followed by X or x and two
//    hexadecimal digits (a colour code such as @X0F). Every other @ stays, so
//    joe@home is listed as it is.
// Bytes 128-255 are the host's 8-bit character set and stay as they are. The
// test of whether a row is in use looks at the name cell as held.
std::vector<FrameLine> bulletinFrame(const Config& config, const ArrivalsList& list, std::int64_t foundCount);

}  // namespace arrivo::bulletin
