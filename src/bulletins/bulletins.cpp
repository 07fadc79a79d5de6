#include "bulletins/bulletin_lines.h"

#include "scan/scan.h"
#include "scan/work_files.h"

namespace arrivo::bulletin {

Text rule() { return Text(kRuleWidth, '='); }

Text columnHeader(std::string_view nameChoice) {
  // Both headers are 77 characters, so that "CALLING FROM" stands in columns
  // 43-54 and "FIRST CALL" in 67-76, over the cells of the row lines.
  auto blanks = [](std::size_t n) { return Text(n, ' '); };
  Text tail = blanks(22) + "CALLING FROM" + blanks(12) + "FIRST CALL" + blanks(1);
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
  for (char& c : cell) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = ' ';
  }
  return cell;
}

std::vector<std::string> protectedPaths(const Config& config) {
  std::vector<std::string> paths{config.usersPath, kConfigFileName};
  for (const char* name : kWorkFiles) paths.emplace_back(name);
  return paths;
}

}  // namespace arrivo::bulletin
