/*
 * Reads and writes quoted values, reading through a single byte cursor. peekByte refills the block
 * buffer when it runs out and reports a byte 26 as the end; skipByte moves on and keeps the
 * line-ending flags. readQuotedValue passes over spaces, then lets the next byte choose the quoted
 * or the unquoted reader. InputFile carries position and flags from one call to the next.
 */
#include "text/quoted_file.h"

#include "system/failure.h"

namespace arrivo {

namespace {

constexpr int kEndOfText = 26;
constexpr int kEnd = -1;

int peekByte(InputFile& file) {
  if (file.ended) return kEnd;
  if (file.position >= file.buffer.size()) {
    if (file.handle.fd < 0) {
      file.ended = true;
      return kEnd;
    }
    // Each block read also looks for a signal: a huge file of nothing but
    // NUL bytes must not hold up the end of the program.
    file.buffer.resize(kInputBlockSize);
    // Cut to the count read, so that buffer.size() bounds the real bytes and an empty buffer means
    // the physical end.
    file.buffer.resize(readSome(file.handle, file.buffer.data(), kInputBlockSize, file.label));
    file.position = 0;
    if (file.buffer.empty()) {
      file.ended = true;
      return kEnd;
    }
  }
  // Unsigned, so that a byte 0xFF comes back as 255 and cannot be taken for kEnd (-1).
  const auto byte = static_cast<unsigned char>(file.buffer[file.position]);
  if (byte == kEndOfText) {
    file.ended = true;
    return kEnd;
  }
  return byte;
}

// Call only after peekByte has returned a byte: nothing here checks that position lies inside the
// buffer.
void skipByte(InputFile& file) {
  const char byte = file.buffer[file.position];
  if (byte == '\n' && !file.afterCarriageReturn) file.loneLineFeed = true;
  file.afterCarriageReturn = byte == '\r';
  ++file.position;
}

// Trailing TABs stay: "\tab\t " becomes "ab\t". A value of blanks alone becomes empty.
void trimUnquoted(std::string& value) {
  std::size_t start = 0;
  while (start < value.size() && (value[start] == ' ' || value[start] == '\t')) ++start;
  std::size_t end = value.size();
  while (end > start && value[end - 1] == ' ') --end;
  value = value.substr(start, end - start);
}

std::string readQuoted(InputFile& file) {
  std::string value;
  skipByte(file);
  for (int c = peekByte(file); c != kEnd; c = peekByte(file)) {
    skipByte(file);
    if (c == '"') break;
    if (c != 0) value += static_cast<char>(c);
  }
  while (peekByte(file) == ' ') skipByte(file);
  const int c = peekByte(file);
  if (c == ',') {
    skipByte(file);
  } else if (c == '\r') {
    skipByte(file);
    if (peekByte(file) == '\n') skipByte(file);
  }
  return value;
}

std::string readUnquoted(InputFile& file) {
  std::string value;
  bool afterDroppedLf = false;
  for (int c = peekByte(file); c != kEnd; c = peekByte(file)) {
    skipByte(file);
    if (c == ',') break;
    if (c == '\r') {
      // This CR completes an LF CR pair, so the value goes on: "ab", LF, CR, "cd," gives "abcd".
      if (afterDroppedLf) {
        afterDroppedLf = false;
        continue;
      }
      if (peekByte(file) == '\n') skipByte(file);
      break;
    }
    if (c == '\n') {
      afterDroppedLf = true;
      continue;
    }
    afterDroppedLf = false;
    if (c != 0) value += static_cast<char>(c);
  }
  trimUnquoted(value);
  return value;
}

}  // namespace

void appendQuotedLine(std::string& out, std::string_view value) {
  // The blanks are appended first and then overwritten, so value must not point into out, whose
  // storage the resize may move.
  value.copy(appendQuotedBlanks(out, value.size()), value.size());
}

InputFile inputFromFile(FileHandle handle, std::string label) {
  InputFile file;
  file.handle = std::move(handle);
  file.label = std::move(label);
  return file;
}

void closeFile(InputFile& file) { closeChecked(file.handle, file.label); }

bool atEndOfFile(InputFile& file) { return peekByte(file) == kEnd; }

bool skipByteOrderMark(InputFile& file) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (peekByte(file) != static_cast<unsigned char>(kMark[0])) return false;
  // The first block of a file holds its first three bytes when it has them
  // (a read of a regular file stops short only at its end).
  if (std::string_view(file.buffer).substr(file.position, kMark.size()) != kMark) return false;
  // None of the three bytes is a CR or LF, so going round skipByte leaves its flags right.
  file.position += kMark.size();
  return true;
}

bool valueFollows(InputFile& file) {
  while (peekByte(file) == ' ') skipByte(file);
  return peekByte(file) != kEnd;
}

std::string readQuotedValue(InputFile& file) {
  if (!valueFollows(file)) fail("read past the end of " + file.label);
  return peekByte(file) == '"' ? readQuoted(file) : readUnquoted(file);
}

}  // namespace arrivo
