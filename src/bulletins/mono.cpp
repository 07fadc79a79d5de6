// The plain-text bulletin: the pieces of every line of the frame as they are.
#include "bulletins/bulletin_lines.h"
#include "bulletins/bulletins.h"
#include "config/run_files.h"
#include "system/replace_file.h"

namespace arrivo {

// The frame's screen rows and inks are ignored here: lines simply follow one another, so a skipped
// list row leaves no gap.
std::string monoBulletinText(const Config& config, const ArrivalsList& list, std::int64_t foundCount) {
  std::string out;
  for (const bulletin::FrameLine& line : bulletin::bulletinFrame(config, list, foundCount)) {
    for (const bulletin::Piece& piece : line.pieces) {
      // Pieces marked both or mono pass; the blank that ends the title is marked ansi and stays
      // out.
      if (piece.only != bulletin::Only::ansi) out += piece.text;
    }
    out += bulletin::kLineEnd;
  }
  return out;
}

std::vector<std::string> writeMonoBulletin(const Config& config, const ArrivalsList& list, std::int64_t foundCount) {
  // The whole text is built before replaceFileAtomically is entered, so a foundCount that fails in
  // bulletinFrame leaves the old bulletin in place.
  return replaceFileAtomically(
      {config.monoPath, monoBulletinLabel(config), protectedFromBulletins(config), InPlace::allowed},
      monoBulletinText(config, list, foundCount));
}

}  // namespace arrivo
