// The plain-text bulletin: title, rule, column header, one line per listed
// row, the total, the footer and the host's pause code.
#include "bulletins/bulletin_lines.h"
#include "bulletins/bulletins.h"
#include "config/run_files.h"
#include "system/replace_file.h"

namespace arrivo {

Text monoBulletinText(const Config& config, const ArrivalsList& list, std::int64_t foundCount) {
  const Text rule = bulletin::rule();
  const Text header = bulletin::columnHeader(config.nameChoice);
  Text out;
  auto line = [&out](std::string_view text) { bulletin::appendLine(out, text); };

  Text title(1, ' ');
  title += config.bbsName;
  title += " - Welcomes these NEW users to the BBS!";
  line(title);
  line(rule);
  if (!header.empty()) line(header);
  line(rule);
  for (const ArrivalsRow& row : list.rows) {
    // The test looks at the cell as held; only what is written is cleaned.
    if (!rowInUse(row)) continue;
    Text text(1, ' ');
    bulletin::appendRowCells(text, row);
    line(text);
  }
  line(rule);
  line(Text(21, ' ') + "Total New Users Since " + config.sinceDate + ":" + formatNumber(foundCount) + " ");
  line(rule);
  line(" FreshArrivalsBoard  (v 2.2)" + Text(26, ' '));
  line(" ");
  line("@PAUSE@");
  return out;
}

std::vector<std::string> writeMonoBulletin(const Config& config, const ArrivalsList& list, std::int64_t foundCount) {
  return replaceFileAtomically(
      {config.monoPath, monoBulletinLabel(config), protectedFromBulletins(config), InPlace::allowedInAReadOnlyDirectory},
      monoBulletinText(config, list, foundCount));
}

}  // namespace arrivo
