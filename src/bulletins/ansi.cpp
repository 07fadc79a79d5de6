// The colour bulletin: the same frame as the plain one, painted with ECMA-48
// sequences. Every row line carries its own cursor position and colour,
// taken from its row number alone, so a skipped row moves nothing.
#include <string>

#include "bulletins/bulletin_lines.h"
#include "bulletins/bulletins.h"
#include "config/run_files.h"
#include "system/replace_file.h"

namespace arrivo {

namespace {

using bulletin::Ink;

constexpr std::string_view kEsc = "\x1b";

std::string controlSequence(std::string_view parameters, char function) {
  return std::string(kEsc) + "[" + std::string(parameters) + function;
}

// SGR parameters: 0 reset, 1 bold; 30-37 a foreground, 40-47 a background
// (0 black, 1 red, 2 green, 3 yellow, 4 blue, 6 cyan, 7 white).
std::string_view colourOf(Ink ink) {
  switch (ink) {
    case Ink::bbsName:
      return "0;1;33";
    case Ink::totalDate:
      return "1;33";
    case Ink::greeting:
    case Ink::totalCount:
      return "1;31";
    case Ink::rule:
      return "1;34";
    case Ink::columnHeader:
      return "0;30;47";
    case Ink::ruleBelowHeader:
      return "0;1;34";
    case Ink::oddRow:
      return "0;32";
    case Ink::evenRow:
    case Ink::pauseCode:
      return "1;37";
    case Ink::totalWords:
      return "0;36";
    case Ink::footer:
      return "0;37";
    case Ink::unchanged:
      break;
  }
  return {};
}

void appendPlace(std::string& out, const bulletin::FrameLine& line) {
  switch (line.place) {
    case bulletin::Place::next:
      break;
    case bulletin::Place::screenRow:
      out += controlSequence(std::to_string(line.screenRow), 'H');
      break;
    case bulletin::Place::clearedScreen:
      // Black background, erase the display, one column forward.
      out += controlSequence("40", 'm') + controlSequence("2", 'J') + controlSequence("1", 'C');
      break;
  }
}

}  // namespace

std::string ansiBulletinText(const Config& config, const ArrivalsList& list, std::int64_t foundCount) {
  std::string out;
  for (const bulletin::FrameLine& line : bulletin::bulletinFrame(config, list, foundCount)) {
    appendPlace(out, line);
    for (const bulletin::Piece& piece : line.pieces) {
      if (piece.only == bulletin::Only::mono) continue;
      if (piece.ink != Ink::unchanged) out += controlSequence(colourOf(piece.ink), 'm');
      out += piece.text;
    }
    out += bulletin::kLineEnd;
  }
  return out;
}

std::vector<std::string> writeAnsiBulletin(const Config& config, const ArrivalsList& list, std::int64_t foundCount) {
  return replaceFileAtomically(
      {config.ansiPath, ansiBulletinLabel(config), protectedFromBulletins(config), InPlace::allowed},
      ansiBulletinText(config, list, foundCount));
}

}  // namespace arrivo
