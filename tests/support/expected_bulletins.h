// The two bulletins as their readers must get them, put together line by line
// from the fixed texts written out here, without any help from the writers.
//
//   plainFile({"Harbor Lights", Header::name, "04/01/94", "1"}, {{1, "Ann", "Dover", "04/05/94"}})
//
// gives the lines of a plain bulletin for one listed row; colourFile the same
// for the colour one.
#pragma once

#include <string>
#include <vector>

#include "support/cells.h"

namespace arrivo::test {

using Lines = std::vector<std::string>;

inline const std::string kRule(77, '=');

enum class Header { name, alias, none };

// What the fixed lines around the rows depend on.
struct Frame {
  std::string bbsName;
  Header header;
  std::string sinceDate;
  std::string count;  // the digits of the total
};

// A listed row: its number in the list (1-125) and its cells as written, each
// padded with blanks to its width (31, 31 and 8).
struct WrittenRow {
  int number;
  std::string name;
  std::string city;
  std::string firstCall;
};

inline WrittenRow writtenRow(int number, const std::string& name, const std::string& city,
                             const std::string& firstCall) {
  return {number, padded(name, 31), padded(city, 31), padded(firstCall, 8)};
}

// Columns 2-32 the name, 34-64 the city, 68-75 the date.
inline std::string rowCells(const WrittenRow& row) { return row.name + " " + row.city + "   " + row.firstCall; }

namespace plain {

inline const std::string kNameHeader =
    "     BBS USER'S NAME                      CALLING FROM            FIRST CALL ";
inline const std::string kAliasHeader =
    "    BBS USER'S ALIAS                      CALLING FROM            FIRST CALL ";
inline const std::string kFooter = " FreshArrivalsBoard  (v 2.2)                          ";

inline std::string title(const std::string& bbsName) {
  return " " + bbsName + " - Welcomes these NEW users to the BBS!";
}

inline std::string total(const std::string& sinceDate, const std::string& count) {
  return "                     Total New Users Since " + sinceDate + ": " + count + " ";
}

inline std::string row(const WrittenRow& r) { return " " + rowCells(r); }

inline Lines file(const Frame& frame, const std::vector<WrittenRow>& rows) {
  Lines lines = {title(frame.bbsName), kRule};
  if (frame.header == Header::name) lines.push_back(kNameHeader);
  if (frame.header == Header::alias) lines.push_back(kAliasHeader);
  lines.push_back(kRule);
  for (const WrittenRow& r : rows) lines.push_back(row(r));
  lines.insert(lines.end(), {kRule, total(frame.sinceDate, frame.count), kRule, kFooter, " ", "@PAUSE@"});
  return lines;
}

}  // namespace plain

namespace colour {

inline const std::string kTopRule = "\x1b[2H\x1b[1;34m" + kRule;
inline const std::string kNameHeader =
    "\x1b[3H\x1b[0;30;47m     BBS USER'S NAME                      CALLING FROM            FIRST CALL ";
inline const std::string kAliasHeader =
    "\x1b[3H\x1b[0;30;47m    BBS USER'S ALIAS                      CALLING FROM            FIRST CALL ";
inline const std::string kHeaderRule = "\x1b[4H\x1b[0;1;34m" + kRule;
// The rule below the rows and the one below the total: no position of their own.
inline const std::string kPlainRule = "\x1b[1;34m" + kRule;
inline const std::string kFooter = "\x1b[0;37m FreshArrivalsBoard  (v 2.2)                         ";
inline const std::string kPause = "\x1b[1;37m@PAUSE@";

inline std::string title(const std::string& bbsName) {
  return "\x1b[40m\x1b[2J\x1b[1C\x1b[0;1;33m" + bbsName + "\x1b[1;31m - Welcomes these NEW users to the BBS! ";
}

inline std::string total(const std::string& sinceDate, const std::string& count) {
  return "\x1b[0;36m                     Total New Users Since \x1b[1;33m" + sinceDate + "\x1b[0;36m:\x1b[1;31m " +
         count + " ";
}

// Row i on screen row i + 4, green when i is odd and bold white when even,
// whatever rows before it were skipped.
inline std::string row(const WrittenRow& r) {
  return "\x1b[" + std::to_string(r.number + 4) + "H " + (r.number % 2 == 1 ? "\x1b[0;32m" : "\x1b[1;37m") +
         rowCells(r);
}

inline Lines file(const Frame& frame, const std::vector<WrittenRow>& rows) {
  Lines lines = {title(frame.bbsName), kTopRule};
  if (frame.header == Header::name) lines.push_back(kNameHeader);
  if (frame.header == Header::alias) lines.push_back(kAliasHeader);
  lines.push_back(kHeaderRule);
  for (const WrittenRow& r : rows) lines.push_back(row(r));
  lines.insert(lines.end(), {kPlainRule, total(frame.sinceDate, frame.count), kPlainRule, kFooter, " ", kPause});
  return lines;
}

}  // namespace colour

}  // namespace arrivo::test
