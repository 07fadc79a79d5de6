// A whole normal run of the program on an arbitrary user file, as main runs
// it: configuration, scan, arrivals list, both bulletins, the removal of the
// work files, the error screen when it fails and its last words on stderr.
// Every file, the screen and the streams are in the memory system, reset for
// each input.
//
// Never a crash. A failure is an allowed end, but only where the user file
// really holds a field without its NUL, and with that record and field as
// its cause; then no temporary file may be left. A run that ends well must
// have listed exactly the users a plain reading of the user file selects (at
// most 125, in file order, control bytes and host codes shown as spaces),
// shown the full count, written no control byte outside the line ends and
// the colour bulletin's own sequences, and removed its work files. Either
// way every descriptor it opened is closed. The plain reading is in
// expected_run.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "config/config.h"
#include "driver/driver.h"
#include "expected_run.h"
#include "memory_os.h"
#include "scan/arrivals.h"
#include "scan/user_file.h"
#include "scan/work_files.h"
#include "scan_input.h"

namespace {

using arrivo::fuzz::broken;
using arrivo::fuzz::require;

// ---- the bulletins as written.

constexpr char kEsc = '\x1b';

// Every byte below 32 is a CR with its LF, or the LF after a CR, or (where
// sequences are allowed) an ESC that begins one of the colour bulletin's own
// sequences: ESC [, digits and semicolons, then m, H, J or C.
void checkControlBytes(const std::string& bulletin, bool sequencesAllowed, const char* which) {
  require(bulletin.size() >= 2 && bulletin.compare(bulletin.size() - 2, 2, "\r\n") == 0, "no line end at the end",
          " in the ", which, " bulletin");
  for (std::size_t i = 0; i < bulletin.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bulletin[i]);
    if (byte >= 32) continue;
    if (byte == '\r') {
      require(i + 1 < bulletin.size() && bulletin[i + 1] == '\n', "a CR without its LF", " in the ", which,
              " bulletin");
    } else if (byte == '\n') {
      require(i > 0 && bulletin[i - 1] == '\r', "an LF without a CR before it", " in the ", which, " bulletin");
    } else if (byte == kEsc && sequencesAllowed) {
      std::size_t j = i + 1;
      require(j < bulletin.size() && bulletin[j] == '[', "an ESC that begins no sequence", " in the ", which,
              " bulletin");
      for (++j; j < bulletin.size() && ((bulletin[j] >= '0' && bulletin[j] <= '9') || bulletin[j] == ';');) ++j;
      require(j < bulletin.size() && std::strchr("mHJC", bulletin[j]) != nullptr,
              "an ESC sequence of a kind the colour bulletin does not write", " in the ", which, " bulletin");
    } else {
      broken(std::string("a control byte in the ") + which + " bulletin");
    }
  }
}

std::string withoutSequences(std::string_view line) {
  std::string plain;
  plain.reserve(line.size());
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

// The cursor sequence that places a row line of the colour bulletin on row
// 4 + listRow, and the blank that begins the line.
bool placedOnRow(std::string_view line, std::size_t listRow) {
  char at[32];
  const int n = std::snprintf(at, sizeof at, "\x1b[%zuH ", listRow + 4);
  return line.substr(0, static_cast<std::size_t>(n)) == std::string_view(at, static_cast<std::size_t>(n));
}

// Title, rule, column header (when there is one), rule, one line per listed
// row, rule, total line, rule, and the lines after it.
void checkBulletin(const std::string& bulletin, bool colour, const arrivo::Config& config,
                   const arrivo::fuzz::Expected& expected) {
  const char* which = colour ? "colour" : "plain";
  checkControlBytes(bulletin, colour, which);
  const std::vector<std::string_view> raw = linesOf(bulletin);
  // The colour bulletin's lines without their sequences; the plain one's as
  // they are.
  std::vector<std::string> stripped;
  std::vector<std::string_view> plain;
  if (colour) {
    stripped.reserve(raw.size());
    for (std::string_view line : raw) stripped.push_back(withoutSequences(line));
    plain.assign(stripped.begin(), stripped.end());
  } else {
    plain = raw;
  }

  const std::string rule(77, '=');
  std::vector<std::size_t> rules;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == rule) rules.push_back(i);
  }
  require(rules.size() == 4, "not four rules in the ", which, " bulletin");
  const std::size_t firstRow = rules[1] + 1;
  require(rules[2] - firstRow == expected.rows.size(), "the ", which, " bulletin does not list the rows in use");
  for (std::size_t k = 0; k < expected.rows.size(); ++k) {
    require(plain[firstRow + k] == expected.rows[k].text, "a row line of the ", which,
            " bulletin differs from its user");
    if (colour)
      require(placedOnRow(raw[firstRow + k], expected.rows[k].listRow),
              "a row line of the colour bulletin is not placed on its row of the list");
  }
  const std::string total =
      std::string(21, ' ') + "Total New Users Since " + config.sinceDate + ": " + std::to_string(expected.foundCount) + " ";
  require(plain[rules[2] + 1] == total, "the total line of the ", which, " bulletin is wrong");
}

std::string bulletinAfterRun(arrivo::fuzz::MemoryOs& system, const char* name) {
  const std::optional<std::string> content = system.fileContent(name);
  require(content.has_value(), "a bulletin is missing after a run that ended well");
  return *content;
}

// The cause a run gives for a field without its NUL, word for word.
std::string missingNulCause(const arrivo::fuzz::Expected& expected) {
  const arrivo::UserField& field = expected.failingField;
  return "record " + std::to_string(expected.failingRecord) + " of the user file " + arrivo::fuzz::kUsersName +
         ": its " + field.name + " field (" + std::to_string(field.size) + " bytes at offset " +
         std::to_string(field.offset) + ") holds no NUL byte";
}

// What the run said on stderr: warnings, each a line of its own, and after
// them the cause of a failure, when it failed.
void checkLastWords(const std::string& errors, const std::string* cause) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < errors.size();) {
    const std::size_t end = errors.find('\n', start);
    require(end != std::string::npos, "a line on stderr without its line end");
    lines.push_back(errors.substr(start, end - start));
    start = end + 1;
  }
  if (cause != nullptr) {
    require(!lines.empty(), "a failed run said nothing on stderr");
    require(lines.back() == "arrivo: " + *cause, "a failed run did not give the field without its NUL as its cause");
    lines.pop_back();
  }
  for (std::size_t i = 0; i < lines.size(); ++i)
    require(lines[i].rfind("arrivo: warning: ", 0) == 0, "a line on stderr that is neither a warning nor the cause");
}

// What the run left: the files in the current directory, the bulletins and
// the lines on stderr.
void checkRun(arrivo::fuzz::MemoryOs& system, const arrivo::fuzz::ScanInput& input,
              const arrivo::fuzz::Expected& expected, bool ended) {
  std::set<std::string> allowed = {arrivo::fuzz::kUsersName, arrivo::kConfigFileName, arrivo::fuzz::kMonoName,
                                   arrivo::fuzz::kAnsiName};
  if (!ended) {
    // The work-file lines of the records before the failing one stay.
    for (const char* name : arrivo::kWorkFileNames) allowed.insert(name);
  }
  for (const std::string& name : system.names(".")) {
    require(allowed.count(name) == 1, "a file left behind: ", name);
  }

  if (expected.fails) {
    require(!ended, "a user file with a field without its NUL was accepted");
    const std::string cause = missingNulCause(expected);
    checkLastWords(system.errors(), &cause);
    require(!system.exists(arrivo::fuzz::kMonoName) && !system.exists(arrivo::fuzz::kAnsiName),
            "a bulletin written by a run whose scan failed");
    return;
  }
  if (!ended) broken("a run on a sound user file failed: " + system.errors());
  checkLastWords(system.errors(), nullptr);
  for (const char* name : arrivo::kWorkFileNames) require(!system.exists(name), "a work file is left after the run");
  checkBulletin(bulletinAfterRun(system, arrivo::fuzz::kMonoName), false, input.config, expected);
  checkBulletin(bulletinAfterRun(system, arrivo::fuzz::kAnsiName), true, input.config, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const arrivo::fuzz::ScanInput input = arrivo::fuzz::scanInputFrom(data, size);
  arrivo::fuzz::MemoryOs& system = arrivo::fuzz::memoryOs();
  system.reset();
  system.putFile(arrivo::fuzz::kUsersName, input.userFile);
  system.putFile(arrivo::kConfigFileName, arrivo::configFileText(input.config));
  // A key for the error screen. No time passes in memory, and the screen's
  // pause is measured by the real clock: at the end of its input it would
  // wait out its 4 seconds.
  system.setInput(" ");
  const arrivo::fuzz::Expected expected = arrivo::fuzz::expectedRun(input);

  const char* const argv[] = {"arrivo", nullptr};
  const arrivo::ProgramOutcome ending = arrivo::runProgram(1, argv);
  require(ending.endingSignal == 0, "interrupted with no signal sent");
  const int status = arrivo::finishProgram(ending);
  require(status == 0 || status == 1, "an exit status other than 0 and 1");
  require(system.openDescriptors() == 0, "a descriptor is left open after the run");
  checkRun(system, input, expected, status == 0);

  // The files of the run let go before the input ends: the fuzzer looks for
  // a leak, running the input again, after every input that allocated more
  // than it freed.
  system.reset();
  return 0;
}
