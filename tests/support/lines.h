// Files of CR LF lines, as the bulletins, arrivo.cfg and the work files are
// written: expected contents put together from readable lines, and written
// contents taken apart again.
//
//   EXPECT_EQ(readFile("arrivo.cfg"), quotedLines({"My BBS", "Sysop", ...}));
//   EXPECT_EQ(crlfLines(bulletin).back(), "@PAUSE@");
#pragma once

#include <string>
#include <vector>

namespace arrivo::test {

// Every line followed by CR LF.
std::string withCrlf(const std::vector<std::string>& lines);

// Every value between double quotes, followed by CR LF: a line of arrivo.cfg
// or of a work file.
std::string quotedLines(const std::vector<std::string>& values);

// A file's lines without their CR LF ends. A lone CR or LF, or bytes after
// the last CR LF, fail the test that asked.
std::vector<std::string> crlfLines(const std::string& text);

}  // namespace arrivo::test
