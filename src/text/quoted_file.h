// Quoted-value files: arrivo.cfg and the three work files. A value is
// normally written on a line of its own as a double quote, its bytes, a
// double quote and CR LF. When such a file is read, its first byte 26
// (Ctrl-Z) ends it: nothing after that byte is ever read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/file_io.h"
#include "text/text.h"

namespace arrivo {

// A file open for writing whose output is gathered in memory and written in
// large blocks. closeFile writes the rest and checks everything; a file that
// is destroyed unclosed (a failure elsewhere unwinds the stack) still writes
// what it holds, so every complete line given to it reaches the disk.
struct OutputFile {
  FileHandle handle;
  std::string path;
  Text pending;

  OutputFile() = default;
  OutputFile(OutputFile&&) noexcept = default;
  OutputFile& operator=(OutputFile&&) noexcept = default;
  ~OutputFile();
};

// Opens for writing at the end, creating the file when missing (its directory
// must exist). When a byte 26 stands among the last 128 bytes, the file is cut
// at the first such byte and writing goes on from there, so no Ctrl-Z is left
// in front of the new lines.
OutputFile openForAppend(const std::string& path);

// Creates the file, or empties it when it exists.
OutputFile createEmptyFile(const std::string& path);

// Appends a double quote, the value's bytes, a double quote and CR LF.
void writeQuotedLine(OutputFile& file, std::string_view value);
void appendQuotedLine(Text& out, std::string_view value);
// Appends the frame of a quoted line around size blanks and returns where
// those blanks start, for callers that fill the value in place.
char* appendQuotedBlanks(Text& out, std::size_t size);

// Writes out everything gathered so far.
void flushFile(OutputFile& file);

// For callers that lay their lines out in `pending` themselves: writes it out
// once it has grown to a whole block.
void flushWhenFull(OutputFile& file);

// Writes out the rest and closes, with every step checked.
void closeFile(OutputFile& file);

// A file open for reading, read in blocks. A file held in memory (fromText)
// has no descriptor and is its own whole content.
struct InputFile {
  FileHandle handle;
  std::string path;
  Text buffer;
  std::size_t position = 0;
  bool ended = false;  // physical end or a byte 26 reached
};

// Opens for reading; a file that does not exist is a failure.
InputFile openForReading(const std::string& path);
InputFile inputFromText(Text content);
void closeFile(InputFile& file);

// True when no byte is left or the next byte is 26.
bool atEndOfFile(InputFile& file);

// Reads the next value from where the last read stopped:
//  - spaces are skipped; the end of the file here is a failure;
//  - "..." gives the bytes up to the next quote (CR, LF and commas included),
//    then spaces are skipped and a comma, or a CR with the LF after it, is
//    taken;
//  - otherwise the value runs to the first comma or CR (taken, with an LF
//    after the CR); LF bytes, and a CR right after them, are dropped; leading
//    spaces and TABs and trailing spaces are trimmed;
//  - NUL bytes are dropped in both forms.
Text readQuotedValue(InputFile& file);

}  // namespace arrivo
