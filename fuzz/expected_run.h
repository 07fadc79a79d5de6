// What a plain reading of a user file expects of a whole run: which users are
// new, the cells of their rows as the bulletins show them, and the count.
// Every rule here is written out on its own, the rule for a new user
// included, so that it does not share a fault with the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scan/arrivals.h"
#include "scan/user_file.h"
#include "scan_input.h"
#include "text/text.h"

namespace arrivo::fuzz {

struct ExpectedRow {
  std::size_t listRow;  // 1-125, counting the rows that are not in use
  std::string text;            // " name city   date" as a MONO row line holds it
};

struct Expected {
  bool fails = false;
  // Where a failing run fails: the first record with a field that has no
  // NUL, and the first such field in the order a record is read (the name
  // when one is listed, the city, the first call).
  std::size_t failingRecord = 0;
  UserField failingField{};
  std::int64_t foundCount = 0;
  std::vector<ExpectedRow> rows;
};

// The field's bytes before its NUL; a field without one fails the run.
inline bool takeField(const char* record, UserField field, std::string_view& value) {
  const std::string_view bytes(record + field.offset, field.size);
  const std::size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return false;
  value = bytes.substr(0, nul);
  return true;
}

// A value as written to a work file and read back into a cell of the list:
// the quote and Ctrl-Z that the work files cannot carry replaced, then cut
// or padded to the width.
inline std::string listCell(std::string_view value, std::size_t width) {
  std::string cell(value.substr(0, width < value.size() ? width : value.size()));
  for (char& c : cell) {
    if (c == '"') c = '\'';
    if (c == '\x1a') c = ' ';
  }
  cell.resize(width, ' ');
  return cell;
}

// A row is listed when its name cell sorts after two spaces.
inline bool listed(const std::string& nameCell) {
  const auto first = static_cast<unsigned char>(nameCell[0]);
  const auto second = static_cast<unsigned char>(nameCell[1]);
  return first > ' ' || (first == ' ' && second >= ' ');
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The cell as callers get it: a control byte (below 32, or 127) as a space,
// and so an @ that the host would take for the start of a code: one with a
// later @ in the cell, or one followed by X or x and two hexadecimal digits.
inline std::string shown(const std::string& cell) {
  std::string out = cell;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const auto byte = static_cast<unsigned char>(cell[i]);
    const bool macro = byte == '@' && cell.find('@', i + 1) != std::string::npos;
    const bool colourCode = byte == '@' && i + 3 < cell.size() && (cell[i + 1] == 'X' || cell[i + 1] == 'x') &&
                            isHex(cell[i + 2]) && isHex(cell[i + 3]);
    if (byte < 32 || byte == 127 || macro || colourCode) out[i] = ' ';
  }
  return out;
}

// Texts compared byte by byte as unsigned values; a proper prefix is the
// smaller. Negative, zero or positive.
inline int compareBytes(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The year of a date: its last two bytes, or all of it when shorter.
inline std::string_view yearOf(std::string_view date) { return date.size() <= 2 ? date : date.substr(date.size() - 2); }

inline bool twoDigits(std::string_view year) { return year.size() == 2 && isDigit(year[0]) && isDigit(year[1]); }

// 80-99 are 1980-1999, 00-79 are 2000-2079.
inline std::string withCentury(std::string_view year) { return (year[0] >= '8' ? "19" : "20") + std::string(year); }

// New when the year of firstCall is the later one; in the same year, when
// firstCall is sinceDate or after it.
inline bool isNewSince(std::string_view firstCall, std::string_view sinceDate) {
  const std::string_view callYear = yearOf(firstCall);
  const std::string_view sinceYear = yearOf(sinceDate);
  const int years = twoDigits(callYear) && twoDigits(sinceYear)
                        ? compareBytes(withCentury(callYear), withCentury(sinceYear))
                        : compareBytes(callYear, sinceYear);
  if (years != 0) return years > 0;
  return compareBytes(firstCall, sinceDate) >= 0;
}

inline Expected expectedRun(const fuzz::ScanInput& input) {
  Expected expected;
  const std::string_view choice = input.config.nameChoice;
  const bool real = choice == "R" || choice == "r";
  const bool alias = choice == "A" || choice == "a";
  const std::size_t records = input.userFile.size() / kRecordSize;
  std::size_t loaded = 0;
  for (std::size_t n = 0; n < records; ++n) {
    const char* record = input.userFile.data() + n * kRecordSize;
    std::string_view name;
    std::string_view city;
    std::string_view firstCall;
    const UserField* missing = nullptr;
    if (real && !takeField(record, kRealName, name)) {
      missing = &kRealName;
    } else if (alias && !takeField(record, kAlias, name)) {
      missing = &kAlias;
    } else if (!takeField(record, kCity, city)) {
      missing = &kCity;
    } else if (!takeField(record, kFirstCall, firstCall)) {
      missing = &kFirstCall;
    }
    if (missing != nullptr) {
      expected.fails = true;
      expected.failingRecord = n + 1;
      expected.failingField = *missing;
      return expected;
    }
    if (!isNewSince(firstCall, input.config.sinceDate)) continue;
    ++expected.foundCount;
    if (loaded == kListRows) continue;
    ++loaded;
    const std::string nameCell = listCell(name, kNameWidth);
    if (!listed(nameCell)) continue;
    expected.rows.push_back({loaded, " " + shown(nameCell) + " " + shown(listCell(city, kCityWidth)) + "   " +
                                         shown(listCell(firstCall, kDateWidth))});
  }
  return expected;
}

}  // namespace arrivo::fuzz
