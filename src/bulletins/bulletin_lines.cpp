#include "bulletins/bulletin_lines.h"

#include <array>
#include <cstring>
#include <utility>


namespace arrivo::bulletin {

namespace {

// The fixed texts of the frame.
constexpr std::size_t kRuleWidth = 77;
constexpr std::string_view kGreeting = " - Welcomes these NEW users to the BBS!";
constexpr std::string_view kTotalWords = "Total New Users Since ";
constexpr std::size_t kTotalIndent = 21;
constexpr std::string_view kFooter = " FreshArrivalsBoard  (v 2.2)";
constexpr std::size_t kFooterBlanks = 25;  // and one more in the MONO bulletin
constexpr std::string_view kSpacer = " ";
constexpr std::string_view kPauseCode = "@PAUSE@";
// The screen rows of the ANSI bulletin's fixed lines; row i of the list goes
// on the screen row i below the header rule.
constexpr std::size_t kTopRuleRow = 2;
constexpr std::size_t kHeaderRow = 3;
constexpr std::size_t kHeaderRuleRow = 4;

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// The column header for nameChoice: the alias header for exactly "A" or "a",
// the name header for exactly "R" or "r", and nothing (the empty text) for
// any other value, trailing blanks and whole words included.
std::string columnHeader(std::string_view nameChoice) {
  // Both headers are 77 characters, so that "CALLING FROM" stands in columns
  // 43-54 and "FIRST CALL" in 67-76, over the cells of the row lines.
  const std::string tail = blanks(22) + "CALLING FROM" + blanks(12) + "FIRST CALL" + blanks(1);
  switch (nameChoiceOf(nameChoice)) {
    case NameChoice::alias:
      return blanks(4) + "BBS USER'S ALIAS" + tail;
    case NameChoice::realName:
      return blanks(5) + "BBS USER'S NAME" + tail;
    case NameChoice::neither:
      break;
  }
  return {};
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether the @ at index begins a code that the host acts on.
bool beginsHostCode(const char* bytes, std::size_t size, std::size_t index) {
  const std::size_t rest = size - index - 1;
  if (std::memchr(bytes + index + 1, '@', rest) != nullptr) return true;
  const char* after = bytes + index + 1;
  return rest >= 3 && (after[0] == 'X' || after[0] == 'x') && isHexDigit(after[1]) && isHexDigit(after[2]);
}

// Appends a cell's bytes as callers' terminals receive them (see
// bulletinFrame).
template <std::size_t N>
void appendShownCell(std::string& out, const std::array<char, N>& held) {
  const std::size_t start = out.size();
  out.append(held.data(), N);
  for (std::size_t i = 0; i < N; ++i) {
    const auto byte = static_cast<unsigned char>(held[i]);
    if (isControlByte(byte) || (byte == '@' && beginsHostCode(held.data(), N, i))) out[start + i] = ' ';
  }
}

// Row number of the list: a blank in column 1, then the name cell, a blank,
// the city cell, three blanks and the firstCall cell.
FrameLine rowLine(std::size_t number, const ArrivalsRow& row) {
  std::string cells;
  cells.reserve(kNameWidth + 1 + kCityWidth + 3 + kDateWidth);
  appendShownCell(cells, row.name);
  cells += ' ';
  appendShownCell(cells, row.city);
  cells += "   ";
  appendShownCell(cells, row.firstCall);
  return {Place::screenRow,
          kHeaderRuleRow + number,
          {{Ink::unchanged, " "}, {number % 2 == 1 ? Ink::oddRow : Ink::evenRow, std::move(cells)}}};
}

FrameLine titleLine(const Config& config) {
  return {Place::clearedScreen,
          0,
          {{Ink::unchanged, " ", Only::mono},
           {Ink::bbsName, config.bbsName},
           {Ink::greeting, std::string(kGreeting)},
           {Ink::unchanged, " ", Only::ansi}}};
}

FrameLine totalLine(const Config& config, std::int64_t foundCount) {
  return {Place::next,
          0,
          {{Ink::totalWords, blanks(kTotalIndent) + std::string(kTotalWords)},
           {Ink::totalDate, config.sinceDate},
           {Ink::totalWords, ":"},
           {Ink::totalCount, formatNumber(foundCount) + " "}}};
}

FrameLine footerLine() {
  return {Place::next, 0, {{Ink::footer, std::string(kFooter) + blanks(kFooterBlanks)}, {Ink::unchanged, " ", Only::mono}}};
}

FrameLine ruleLine(Place place, std::size_t screenRow, Ink ink) {
  return {place, screenRow, {{ink, std::string(kRuleWidth, '=')}}};
}

FrameLine textLine(Ink ink, std::string_view text) { return {Place::next, 0, {{ink, std::string(text)}}}; }

}  // namespace

std::vector<FrameLine> bulletinFrame(const Config& config, const ArrivalsList& list, std::int64_t foundCount) {
  std::vector<FrameLine> lines;
  lines.reserve(list.rows.size() + 10);
  lines.push_back(titleLine(config));
  lines.push_back(ruleLine(Place::screenRow, kTopRuleRow, Ink::rule));
  if (std::string header = columnHeader(config.nameChoice); !header.empty())
    lines.push_back({Place::screenRow, kHeaderRow, {{Ink::columnHeader, std::move(header)}}});
  lines.push_back(ruleLine(Place::screenRow, kHeaderRuleRow, Ink::ruleBelowHeader));
  for (std::size_t number = 1; number <= list.rows.size(); ++number) {
    if (rowInUse(list.rows[number - 1])) lines.push_back(rowLine(number, list.rows[number - 1]));
  }
  lines.push_back(ruleLine(Place::next, 0, Ink::rule));
  lines.push_back(totalLine(config, foundCount));
  lines.push_back(ruleLine(Place::next, 0, Ink::rule));
  lines.push_back(footerLine());
  lines.push_back(textLine(Ink::unchanged, kSpacer));
  lines.push_back(textLine(Ink::pauseCode, kPauseCode));
  return lines;
}


}  // namespace arrivo::bulletin
