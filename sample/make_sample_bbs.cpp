// Builds the sample BBS's user file from the readable list of made-up users:
//
//   make_sample_bbs users.txt USERS.DAT
//
// Each line "real name | city | first call | alias" becomes one 256-byte
// record with the four fields at the places the host BBS keeps them, each
// value ended by a NUL. The bytes the program never reads stay NUL.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "scan/user_file.h"

namespace {

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> splitAtBars(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  std::string part;
  while (std::getline(in, part, '|')) parts.push_back(trimmed(part));
  return parts;
}

// False when the value leaves no room for its NUL.
bool putField(std::array<char, arrivo::kRecordSize>& record, arrivo::UserField field,
              const std::string& value) {
  if (value.size() >= field.size) return false;
  for (std::size_t i = 0; i < value.size(); ++i) record[field.offset + i] = value[i];
  record[field.offset + value.size()] = 0;
  return true;
}

// The system's reason, when there is one: a directory of the path that is
// missing, say.
void cannot(const char* what, const char* path, int error) {
  std::cerr << "make_sample_bbs: cannot " << what << " " << path;
  if (error != 0) std::cerr << ": " << std::strerror(error);
  std::cerr << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_sample_bbs USER-LIST USERS.DAT\n";
    return 2;
  }
  errno = 0;
  std::ifstream list(argv[1]);
  if (!list) {
    cannot("read", argv[1], errno);
    return 1;
  }
  std::string bytes;
  std::string line;
  int lineNumber = 0;
  while (std::getline(list, line)) {
    ++lineNumber;
    std::string content = trimmed(line);
    if (content.empty() || content[0] == '#') continue;
    std::vector<std::string> fields = splitAtBars(content);
    arrivo::UserRecord record;
    bool fits = fields.size() == 4 && putField(record.bytes, arrivo::kRealName, fields[0]) &&
                putField(record.bytes, arrivo::kCity, fields[1]) &&
                putField(record.bytes, arrivo::kFirstCall, fields[2]) &&
                putField(record.bytes, arrivo::kAlias, fields[3]);
    if (!fits) {
      std::cerr << argv[1] << ":" << lineNumber
                << ": want real name | city | first call | alias, names and city up to 30 bytes, date up to 8\n";
      return 1;
    }
    bytes.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  }
  errno = 0;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    cannot("write", argv[2], errno);
    return 1;
  }
  std::cout << argv[2] << ": " << bytes.size() / arrivo::kRecordSize << " users\n";
  return 0;
}
