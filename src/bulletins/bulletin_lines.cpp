#include "bulletins/bulletin_lines.h"

#include <cstring>

#include "scan/user_file.h"
#include "scan/work_files.h"

namespace arrivo::bulletin {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether the @ at index begins a code that the host acts on.
bool beginsHostCode(const char* bytes, std::size_t size, std::size_t index) {
  const std::size_t rest = size - index - 1;
  if (std::memchr(bytes + index + 1, '@', rest) != nullptr) return true;
  const char* after = bytes + index + 1;
  return rest >= 3 && (after[0] == 'X' || after[0] == 'x') && isHexDigit(after[1]) && isHexDigit(after[2]);
}

}  // namespace

Text rule() { return Text(kRuleWidth, '='); }

Text columnHeader(std::string_view nameChoice) {
  // Both headers are 77 characters, so that "CALLING FROM" stands in columns
  // 43-54 and "FIRST CALL" in 67-76, over the cells of the row lines.
  auto blanks = [](std::size_t n) { return Text(n, ' '); };
  const Text tail = blanks(22) + "CALLING FROM" + blanks(12) + "FIRST CALL" + blanks(1);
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

Text shownCell(const char* bytes, std::size_t size) {
  Text cell(bytes, size);
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 32 || byte == 127 || (byte == '@' && beginsHostCode(bytes, size, i))) cell[i] = ' ';
  }
  return cell;
}

void appendRowCells(Text& out, const ArrivalsRow& row) {
  out += shownCell(row.name);
  out += ' ';
  out += shownCell(row.city);
  out += "   ";
  out += shownCell(row.firstCall);
}

std::vector<ProtectedFile> protectedFiles(const Config& config) {
  std::vector<ProtectedFile> files{{config.usersPath, userFileWhat(config.usersPath)},
                                   {kConfigFileName, kConfigFileName}};
  for (ProtectedFile& file : workFilesAsProtected()) files.push_back(std::move(file));
  return files;
}

}  // namespace arrivo::bulletin
