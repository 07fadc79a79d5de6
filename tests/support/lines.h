// Files of CR LF lines, as the bulletins, arrivo.cfg and the work files are
// written: expected contents put together from readable lines, and written
// contents taken apart again.
//
//   EXPECT_EQ(readFile("arrivo.cfg"), quotedLines({"My BBS", "Sysop", ...}));
//   EXPECT_EQ(crlfLines(bulletin).back(), "@PAUSE@");
//   EXPECT_EQ(fileLines("arrivo3.dat"), std::vector<std::string>{quoted("04/01/94")});
#pragma once

#include <string>
#include <vector>

namespace arrivo::test {

// Every line followed by CR LF.
std::string withCrlf(const std::vector<std::string>& lines);

// The value between double quotes: a line of arrivo.cfg or of a work file,
// without its CR LF.
std::string quoted(const std::string& value);

// Every value quoted and followed by CR LF: the whole of arrivo.cfg or of a
// work file.
std::string quotedLines(const std::vector<std::string>& values);

// Keys typed at the keyboard: every line followed by Enter (LF).
std::string typedLines(const std::vector<std::string>& lines);

// A file's lines without their CR LF ends. A lone CR or LF, or bytes after
// the last CR LF, fail the test that asked.
std::vector<std::string> crlfLines(const std::string& text);

// The same for the file at path.
std::vector<std::string> fileLines(const std::string& path);

}  // namespace arrivo::test
