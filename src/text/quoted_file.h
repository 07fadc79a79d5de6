// Quoted-value files: arrivo.cfg and the three work files. A value is
// normally written on a line of its own as a double quote, its bytes, a
// double quote and CR LF. When such a file is read, its first byte 26
// (Ctrl-Z) ends it: nothing after that byte is ever read.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "system/file_io.h"
#include "text/text.h"

namespace arrivo {

// Appends a double quote, the value's bytes, a double quote and CR LF.
void appendQuotedLine(std::string& out, std::string_view value);
// The bytes a quoted line adds around its value: two double quotes, CR LF.
inline constexpr std::size_t kQuotedLineFrame = 4;
// Lays out at line the frame of a quoted line around size blanks
// (kQuotedLineFrame + size bytes) and returns where those blanks start, for
// callers that fill the value in place. Inline: the scan lays out three
// lines this way for every new user, most with their size known.
[[gnu::always_inline]] inline char* layOutQuotedBlanks(char* line, std::size_t size) {
  line[0] = '"';
  std::memset(line + 1, ' ', size);
  char* end = line + 1 + size;
  end[0] = '"';
  end[1] = '\r';
  end[2] = '\n';
  return line + 1;
}
// The same, appended to out.
inline char* appendQuotedBlanks(std::string& out, std::size_t size) {
  const std::size_t start = out.size();
  out.resize(start + kQuotedLineFrame + size);
  return layOutQuotedBlanks(out.data() + start, size);
}

// What is read from a file at once: a small block, as the files read this
// way are a few lines long, or only their first lines are wanted.
inline constexpr std::size_t kInputBlockSize = std::size_t{8} * 1024;

// A file open for reading, read in blocks. One with no descriptor is held in
// memory: its buffer is its whole content.
struct InputFile {
  FileHandle handle;
  std::string label;  // how a failure names the file
  std::string buffer;
  std::size_t position = 0;
  bool ended = false;             // physical end or a byte 26 reached
  bool afterCarriageReturn = false;
  bool loneLineFeed = false;      // an LF was read that no CR came before
};

// Reads the file open in handle; label names it in a failure.
InputFile inputFromFile(FileHandle handle, std::string label);
void closeFile(InputFile& file);

// True when no byte is left or the next byte is 26.
bool atEndOfFile(InputFile& file);

// Skips the three bytes EF BB BF, the UTF-8 byte-order mark that some
// editors put before the text, when they are the next bytes; true when it did.
bool skipByteOrderMark(InputFile& file);

// Skips the spaces before the next value; false when the file ends there, so
// that readQuotedValue would fail.
bool valueFollows(InputFile& file);

// Reads the next value from where the last read stopped:
//  - spaces are skipped; the end of the file here is a failure;
//  - "..." gives the bytes up to the next quote (CR, LF and commas included),
//    then spaces are skipped and a comma, or a CR with the LF after it, is
//    taken;
//  - otherwise the value runs to the first comma or CR (taken, with an LF
//    after the CR); LF bytes, and a CR right after them, are dropped; leading
//    spaces and TABs and trailing spaces are trimmed;
//  - NUL bytes are dropped in both forms.
std::string readQuotedValue(InputFile& file);

}  // namespace arrivo
