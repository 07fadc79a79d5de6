#include "support/lines.h"

#include <gtest/gtest.h>

namespace arrivo::test {

std::string withCrlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

std::string quotedLines(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& value : values) {
    out += '"';
    out += value;
    out += "\"\r\n";
  }
  return out;
}

std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "bytes after the last CR LF: " << text.substr(start);
      break;
    }
    std::string line = text.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) ADD_FAILURE() << "a bare CR or LF in: " << line;
    lines.push_back(std::move(line));
    start = end + 2;
  }
  return lines;
}

}  // namespace arrivo::test
