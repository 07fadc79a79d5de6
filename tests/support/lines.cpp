/*
 * Joins readable lines into the bytes of a file and splits such bytes again. Splitting is strict,
 * but reports bad text as a test failure and does not throw, so the caller still gets lines to
 * compare.
 */
#include "support/lines.h"

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace arrivo::test {

namespace {

std::string eachEndedBy(const std::vector<std::string>& lines, const char* end) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += end;
  }
  return out;
}

}  // namespace

std::string withCrlf(const std::vector<std::string>& lines) { return eachEndedBy(lines, "\r\n"); }

// Only adds the outer quotes: a double quote inside value is not escaped.
std::string quoted(const std::string& value) { return "\"" + value + "\""; }

std::string quotedLines(const std::vector<std::string>& values) {
  std::vector<std::string> lines;
  for (const std::string& value : values) lines.push_back(quoted(value));
  return withCrlf(lines);
}

std::string typedLines(const std::vector<std::string>& lines) { return eachEndedBy(lines, "\n"); }

std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final CR LF ends a line and opens no other: "a\r\n\r\n" gives "a" and "", an empty text
  // gives no lines.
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

std::vector<std::string> fileLines(const std::string& path) { return crlfLines(readFile(path)); }

}  // namespace arrivo::test
