// A whole normal run on an arbitrary user file: configuration, scan, arrivals
// list, both bulletins and the removal of the work files, in a scratch
// directory with the screen going to /dev/null.
//
// Never a crash. A Failure is an allowed end, but only where the user file
// really holds a field without its NUL; then no temporary file may be left.
// A run that ends well must have listed exactly the users a plain reading of
// the user file selects (at most 125, in file order, control bytes and host
// codes shown as spaces), shown the full count, written no control byte
// outside the line ends and the colour bulletin's own sequences, and removed
// its work files. The plain reading is in expected_run.h.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "config/config.h"
#include "console/console.h"
#include "driver/driver.h"
#include "expected_run.h"
#include "scan/arrivals.h"
#include "scan/user_file.h"
#include "scan/work_files.h"
#include "scan_input.h"
#include "support/scratch.h"

namespace {

using arrivo::Text;
using arrivo::fuzz::broken;
using arrivo::fuzz::require;

int devNull = -1;

// ---- the bulletins as written.

constexpr char kEsc = '\x1b';

// Every byte below 32 is a CR with its LF, or the LF after a CR, or (where
// sequences are allowed) an ESC that begins one of the colour bulletin's own
// sequences: ESC [, digits and semicolons, then m, H, J or C.
void checkControlBytes(const Text& bulletin, bool sequencesAllowed, const char* which) {
  const std::string where = std::string(" in the ") + which + " bulletin";
  require(bulletin.size() >= 2 && bulletin.compare(bulletin.size() - 2, 2, "\r\n") == 0,
          "no line end at the end" + where);
  for (std::size_t i = 0; i < bulletin.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bulletin[i]);
    if (byte >= 32) continue;
    if (byte == '\r') {
      require(i + 1 < bulletin.size() && bulletin[i + 1] == '\n', "a CR without its LF" + where);
    } else if (byte == '\n') {
      require(i > 0 && bulletin[i - 1] == '\r', "an LF without a CR before it" + where);
    } else if (byte == kEsc && sequencesAllowed) {
      std::size_t j = i + 1;
      require(j < bulletin.size() && bulletin[j] == '[', "an ESC that begins no sequence" + where);
      for (++j; j < bulletin.size() && ((bulletin[j] >= '0' && bulletin[j] <= '9') || bulletin[j] == ';');) ++j;
      require(j < bulletin.size() && std::strchr("mHJC", bulletin[j]) != nullptr,
              "an ESC sequence of a kind the colour bulletin does not write" + where);
    } else {
      broken("a control byte" + where);
    }
  }
}

Text withoutSequences(std::string_view line) {
  Text plain;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != kEsc) {
      plain += line[i];
      continue;
    }
    ++i;  // '['
    while (i + 1 < line.size() && ((line[i + 1] >= '0' && line[i + 1] <= '9') || line[i + 1] == ';')) ++i;
    ++i;  // the final letter
  }
  return plain;
}

std::vector<std::string_view> linesOf(std::string_view bulletin) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end = bulletin.find("\r\n"); end != std::string_view::npos; end = bulletin.find("\r\n", start)) {
    lines.push_back(bulletin.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Title, rule, column header (when there is one), rule, one line per listed
// row, rule, total line, rule, and the lines after it.
void checkBulletin(const Text& bulletin, bool colour, const arrivo::Config& config,
                   const arrivo::fuzz::Expected& expected) {
  const char* which = colour ? "colour" : "plain";
  checkControlBytes(bulletin, colour, which);
  const std::vector<std::string_view> raw = linesOf(bulletin);
  std::vector<Text> plain;
  for (std::string_view line : raw) plain.push_back(colour ? withoutSequences(line) : Text(line));

  const Text rule(77, '=');
  std::vector<std::size_t> rules;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == rule) rules.push_back(i);
  }
  require(rules.size() == 4, std::string("not four rules in the ") + which + " bulletin");
  const std::size_t firstRow = rules[1] + 1;
  require(rules[2] - firstRow == expected.rows.size(),
          std::string("the ") + which + " bulletin does not list the rows in use");
  for (std::size_t k = 0; k < expected.rows.size(); ++k) {
    require(plain[firstRow + k] == expected.rows[k].text,
            std::string("a row line of the ") + which + " bulletin differs from its user");
    if (colour) {
      const std::string at = std::string(1, kEsc) + "[" + std::to_string(expected.rows[k].listRow + 4) + "H ";
      require(raw[firstRow + k].substr(0, at.size()) == at,
              "a row line of the colour bulletin is not placed on its row of the list");
    }
  }
  const Text total =
      Text(21, ' ') + "Total New Users Since " + config.sinceDate + ": " + std::to_string(expected.foundCount) + " ";
  require(plain[rules[2] + 1] == total, std::string("the total line of the ") + which + " bulletin is wrong");
}

Text bulletinAfterRun(const char* name) {
  require(arrivo::test::fileExists(name), "a bulletin is missing after a run that ended well");
  return arrivo::test::readFile(name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  arrivo::fuzz::scratchDirectory();
  devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) broken("cannot open /dev/null");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const arrivo::fuzz::ScanInput input = arrivo::fuzz::scanInputFrom(data, size);
  const std::string& scratch = arrivo::fuzz::scratchDirectory().path;
  arrivo::test::emptyDirectory(scratch);
  arrivo::test::writeFile(arrivo::fuzz::kUsersName, input.userFile);
  arrivo::test::writeFile(arrivo::kConfigFileName, arrivo::configFileText(input.config));
  const arrivo::fuzz::Expected expected = arrivo::fuzz::expectedRun(input);

  std::string reason;
  const bool ended = arrivo::fuzz::succeeds(
      [&] {
        arrivo::Console console;
        arrivo::openConsole(console, devNull, devNull);
        arrivo::Report report;
        arrivo::runNormal(console, report);
        arrivo::flushConsole(console);
        arrivo::restoreConsole(console);
      },
      &reason);

  std::set<std::string> allowed = {arrivo::fuzz::kUsersName, arrivo::kConfigFileName, arrivo::fuzz::kMonoName,
                                   arrivo::fuzz::kAnsiName};
  if (!ended) {
    // The work-file lines of the records before the failing one stay.
    for (const char* name : arrivo::kWorkFileNames) allowed.insert(name);
  }
  for (const std::string& name : arrivo::test::directoryNames(scratch)) {
    require(allowed.count(name) == 1, "a file left behind: " + name);
  }

  if (expected.fails) {
    require(!ended, "a user file with a field without its NUL was accepted");
    require(!arrivo::test::fileExists(arrivo::fuzz::kMonoName) && !arrivo::test::fileExists(arrivo::fuzz::kAnsiName),
            "a bulletin written by a run whose scan failed");
    return 0;
  }
  if (!ended) broken("a run on a sound user file failed: " + reason);
  for (const char* name : arrivo::kWorkFileNames)
    require(!arrivo::test::fileExists(name), "a work file is left after the run");
  checkBulletin(bulletinAfterRun(arrivo::fuzz::kMonoName), false, input.config, expected);
  checkBulletin(bulletinAfterRun(arrivo::fuzz::kAnsiName), true, input.config, expected);
  return 0;
}
