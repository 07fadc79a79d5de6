// The colour bulletin: the same welcome screen as the plain one, painted with
// ECMA-48 sequences. Every row line carries its own cursor position and
// colour, taken from its row number alone, so a skipped row moves nothing.
#include <string>

#include "bulletins/bulletin_lines.h"
#include "bulletins/bulletins.h"
#include "config/run_files.h"
#include "system/replace_file.h"

namespace arrivo {

namespace {

constexpr std::string_view kEsc = "\x1b";

Text sgr(std::string_view parameters) { return Text(kEsc) + "[" + Text(parameters) + "m"; }
Text cursorToRow(std::size_t row) { return Text(kEsc) + "[" + std::to_string(row) + "H"; }

}  // namespace

Text ansiBulletinText(const Config& config, const ArrivalsList& list, std::int64_t foundCount) {
  const Text rule = bulletin::rule();
  const Text header = bulletin::columnHeader(config.nameChoice);
  Text out;
  auto line = [&out](std::string_view text) { bulletin::appendLine(out, text); };

  line(sgr("40") + Text(kEsc) + "[2J" + Text(kEsc) + "[1C" + sgr("0;1;33") + config.bbsName + sgr("1;31") +
       " - Welcomes these NEW users to the BBS! ");
  line(cursorToRow(2) + sgr("1;34") + rule);
  if (!header.empty()) line(cursorToRow(3) + sgr("0;30;47") + header);
  line(cursorToRow(4) + sgr("0;1;34") + rule);
  for (std::size_t i = 1; i <= list.rows.size(); ++i) {
    const ArrivalsRow& row = list.rows[i - 1];
    // The test looks at the cell as held; only what is written is cleaned.
    if (!rowInUse(row)) continue;
    Text text = cursorToRow(i + 4) + " " + sgr(i % 2 == 1 ? "0;32" : "1;37");
    bulletin::appendRowCells(text, row);
    line(text);
  }
  line(sgr("1;34") + rule);
  line(sgr("0;36") + Text(21, ' ') + "Total New Users Since " + sgr("1;33") + config.sinceDate + sgr("0;36") + ":" +
       sgr("1;31") + formatNumber(foundCount) + " ");
  line(sgr("1;34") + rule);
  line(sgr("0;37") + " FreshArrivalsBoard  (v 2.2)" + Text(25, ' '));
  line(" ");
  line(sgr("1;37") + "@PAUSE@");
  return out;
}

std::vector<std::string> writeAnsiBulletin(const Config& config, const ArrivalsList& list, std::int64_t foundCount) {
  return replaceFileAtomically(
      {config.ansiPath, ansiBulletinLabel(config), protectedFromBulletins(config), InPlace::allowedInAReadOnlyDirectory},
      ansiBulletinText(config, list, foundCount));
}

}  // namespace arrivo
