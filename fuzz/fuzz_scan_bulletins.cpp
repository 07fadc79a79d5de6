// A whole normal run of the program on an arbitrary user file, as main runs
// it: configuration, scan, arrivals list, both bulletins, the removal of the
// work files, the error screen when it fails and its last words on stderr.
// Every file, the screen and the streams are in the memory system, reset for
// each run. The input chooses the shape of the files around the run
// (run_shapes.h: missing or odd files, links, a kernel file system, a lock
// held by another run, the in-place and named-temporary ways) and a call
// that fails at its k-th time with an errno it can really give
// (memory_faults.h).
//
// Never a crash. Each input runs first with no call failing. That run must
// end as its shape says: when the shape refuses the run, with its cause and
// no bulletin touched; else a failure only where the user file really holds
// a field without its NUL, with that record and field as its cause. A run
// that ends well must have listed exactly the users a plain reading of the
// user file selects (at most 125, in file order, control bytes and host
// codes shown as spaces), shown the full count, written no control byte
// outside the line ends and the colour bulletin's own sequences, and removed
// its work files. The plain reading is in expected_run.h.
//
// Then, when the input chooses a failing call, the same run again with that
// call failing. It must end as the first did, and leave the same files, with
// or without a warning (an interrupted call is only tried again), or fail
// with a cause that gives the errno's text and names one of the run's files,
// every bulletin the old one or the first run's new one whole (cut short at
// most where it is written in place). Either run leaves arrivo.cfg, the user
// file and every file not its own as they were, closes every descriptor it
// opened, and leaves no temporary of ours: a run that fails removes its own,
// unless its removal was the call that failed (a later run takes it away
// once it is an hour old).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "config/config.h"
#include "driver/driver.h"
#include "expected_run.h"
#include "memory_faults.h"
#include "memory_os.h"
#include "run_shapes.h"
#include "scan/arrivals.h"
#include "scan/user_file.h"
#include "scan/work_files.h"
#include "scan_input.h"

namespace {

using arrivo::fuzz::broken;
using arrivo::fuzz::require;
using arrivo::fuzz::isHex;
using arrivo::fuzz::kAnsiName;
using arrivo::fuzz::kMonoName;
using arrivo::fuzz::kUsersName;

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

// The cause a run gives for a field without its NUL, word for word.
std::string missingNulCause(const arrivo::fuzz::Expected& expected) {
  const arrivo::UserField& field = expected.failingField;
  return "record " + std::to_string(expected.failingRecord) + " of the user file " + arrivo::fuzz::kUsersName +
         ": its " + field.name + " field (" + std::to_string(field.size) + " bytes at offset " +
         std::to_string(field.offset) + ") holds no NUL byte";
}

// What stderr said: warnings, each a line of its own, and after them the
// cause of a failure, when it failed (returned, without "arrivo: ").
std::string lastWords(const std::string& errors, bool failed) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < errors.size();) {
    const std::size_t end = errors.find('\n', start);
    require(end != std::string::npos, "a line on stderr without its line end");
    lines.push_back(errors.substr(start, end - start));
    start = end + 1;
  }
  std::string cause;
  if (failed) {
    require(!lines.empty(), "a failed run said nothing on stderr");
    require(lines.back().rfind("arrivo: ", 0) == 0, "a failed run's cause does not begin with arrivo:");
    cause = lines.back().substr(8);
    lines.pop_back();
  }
  for (const std::string& line : lines)
    require(line.rfind("arrivo: warning: ", 0) == 0, "a line on stderr that is neither a warning nor the cause");
  return cause;
}

// ---- one run in a shape, and what it left.

// Every name in the watched directories, with a regular file's content
// (links followed; nothing for anything else).
using Files = std::map<std::string, std::optional<std::string>>;

Files filesOf(arrivo::fuzz::MemoryOs& system, const arrivo::fuzz::Staged& staged) {
  Files files;
  for (const std::string& name : system.names(".")) files[name] = system.fileContent(name);
  for (const std::string& dir : staged.watchedDirectories) {
    for (const std::string& name : system.names(dir)) files[dir + "/" + name] = system.fileContent(dir + "/" + name);
  }
  return files;
}

struct Run {
  arrivo::fuzz::Staged staged;
  Files before;
  Files after;
  int status = 0;
  std::string errors;
  std::optional<arrivo::fuzz::FailedCall> failed;  // the call made to fail, when it came
  int error = 0;                                   // and its errno
};

Run runInShape(const arrivo::fuzz::ScanInput& input, const arrivo::fuzz::Shape& shape,
               std::optional<arrivo::fuzz::CallFault> fault) {
  arrivo::fuzz::MemoryOs& system = arrivo::fuzz::memoryOs();
  arrivo::fuzz::MemoryFaults& faults = arrivo::fuzz::memoryFaults();
  faults.plan(std::nullopt);
  system.reset();
  Run run;
  run.staged.monoAt = arrivo::fuzz::kMonoName;
  run.staged.ansiAt = arrivo::fuzz::kAnsiName;
  arrivo::Config config = input.config;
  shape.stage(system, config, input.userFile, run.staged);
  // A key for the error screen's pause (which, as every wait here, takes no time).
  system.setInput(" ");
  run.before = filesOf(system, run.staged);

  faults.plan(fault);
  const char* const argv[] = {"arrivo", nullptr};
  const arrivo::ProgramOutcome ending = arrivo::runProgram(1, argv);
  require(ending.endingSignal == 0, "interrupted with no signal sent");
  run.status = arrivo::finishProgram(ending);
  run.failed = faults.failed();
  if (fault) run.error = fault->error;
  faults.plan(std::nullopt);
  require(run.status == 0 || run.status == 1, "an exit status other than 0 and 1");
  require(system.openDescriptors() == 0, "a descriptor is left open after the run");
  run.after = filesOf(system, run.staged);
  run.errors = system.errors();
  // The files of the run let go before the input ends: the fuzzer looks for
  // a leak, running the input again, after every input that allocated more
  // than it freed.
  system.reset();
  return run;
}

// The paths where two records of the files differ, for a message.
std::string differences(const Files& a, const Files& b) {
  std::string paths;
  for (const auto& [path, content] : a) {
    if (b.count(path) == 0 || b.at(path) != content) paths += " " + path;
  }
  for (const auto& entry : b) {
    if (a.count(entry.first) == 0) paths += " " + entry.first;
  }
  return paths;
}

bool isWorkFile(const std::string& path) {
  for (const char* name : arrivo::kWorkFileNames) {
    if (path == name) return true;
  }
  return false;
}

// A temporary name of ours: ".arrivo-tmp-", the process's number, a dash and
// hexadecimal digits.
bool isOurTemporary(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string prefix = ".arrivo-tmp-" + std::to_string(arrivo::fuzz::MemoryOs::kProcess) + "-";
  if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size()) return false;
  for (char c : name.substr(prefix.size())) {
    if (!isHex(c)) return false;
  }
  return true;
}

Files withoutWorkFiles(Files files) {
  std::erase_if(files, [](const auto& entry) { return isWorkFile(entry.first); });
  return files;
}

std::optional<std::string> contentAt(const Files& files, const std::string& path) {
  const auto found = files.find(path);
  return found == files.end() ? std::nullopt : found->second;
}

// Nothing that is not the run's own changed: the kept files and arrivo.cfg
// and the user file as they were, nothing taken away, and nothing new but
// the bulletins, the work files of a run that failed, and a temporary whose
// removal was the call that failed.
void checkNothingElseChanged(const Run& run, const std::string& usersPath) {
  std::vector<std::string> kept = run.staged.keptFiles;
  kept.push_back(arrivo::kConfigFileName);
  kept.push_back(usersPath);
  for (const std::string& path : kept)
    require(contentAt(run.after, path) == contentAt(run.before, path), "a file not ours was changed: ", path);
  for (const auto& [path, content] : run.before) {
    require(run.after.count(path) == 1, "a name taken away: ", path);
    const std::vector<std::string>& links = run.staged.bulletinLinks;
    if (path != run.staged.monoAt && path != run.staged.ansiAt && !isWorkFile(path) &&
        std::find(links.begin(), links.end(), path) == links.end())
      require(run.after.at(path) == content, "a file not ours was changed: ", path);
  }
  const bool temporaryMayStay = run.failed && run.failed->kind->call == arrivo::fuzz::Call::unlinkAt &&
                                isOurTemporary(run.failed->path);
  for (const auto& entry : run.after) {
    const std::string& path = entry.first;
    if (run.before.count(path) == 1 || path == run.staged.monoAt || path == run.staged.ansiAt) continue;
    if (run.status != 0 && isWorkFile(path)) continue;
    if (temporaryMayStay && isOurTemporary(path)) continue;
    broken("a file left behind: " + path);
  }
}

// Each bulletin as it was before, or (when allowed) new and as check says.
template <typename Check>
void checkBulletinsOldOr(const Run& run, bool newAllowed, Check&& isNew) {
  for (const std::string* path : {&run.staged.monoAt, &run.staged.ansiAt}) {
    const std::optional<std::string> now = contentAt(run.after, *path);
    if (now == contentAt(run.before, *path) && run.after.count(*path) == run.before.count(*path)) continue;
    require(newAllowed, "a bulletin changed by a run that stopped before it: ", *path);
    require(now.has_value(), "a bulletin is no file after the run: ", *path);
    isNew(*path == run.staged.ansiAt, *now);
  }
}

// The run with no fault, against the plain reading of the user file and
// what the shape must give.
void checkCleanRun(const Run& run, const arrivo::fuzz::ScanInput& input, const arrivo::fuzz::Shape& shape,
                   const arrivo::fuzz::Expected& expected) {
  using arrivo::fuzz::Ends;
  checkNothingElseChanged(run, input.config.usersPath);
  const bool shapeFirst = shape.ends == Ends::beforeScan || (shape.ends == Ends::atBulletins && !expected.fails);
  const auto asNew = [&](bool colour, const std::string& bulletin) {
    checkBulletin(bulletin, colour, input.config, expected);
  };
  if (!shapeFirst && !expected.fails) {
    if (run.status != 0) broken("a run that must end well failed (" + std::string(shape.name) + "): " + run.errors);
    lastWords(run.errors, false);
    for (const auto& entry : run.after) require(!isWorkFile(entry.first), "a work file is left after the run");
    for (const std::string* path : {&run.staged.monoAt, &run.staged.ansiAt}) {
      const std::optional<std::string> bulletin = contentAt(run.after, *path);
      require(bulletin.has_value(), "a bulletin is missing after a run that ended well");
      asNew(path == &run.staged.ansiAt, *bulletin);
    }
    return;
  }
  require(run.status == 1, "a run that must fail ended well (", shape.name, ")");
  const std::string cause = lastWords(run.errors, true);
  if (shapeFirst) {
    for (const char* text : shape.cause)
      require(text == nullptr || cause.find(text) != std::string::npos, "the cause does not say ", text, " (",
              shape.name, "): ", cause);
  } else {
    require(cause == missingNulCause(expected), "a failed run did not give the field without its NUL as its cause");
  }
  checkBulletinsOldOr(run, shapeFirst && shape.ends == Ends::atBulletins, asNew);
}

// What a run may give when one call fails: the clean run's end and files,
// with or without a warning; or a failure whose cause names one of the
// run's files and the errno's text (or is the clean run's own cause), with
// every bulletin old or the clean run's new one whole (in place, cut short
// at most), and nothing else changed. An interrupted call is only tried again.
void checkFaultedRun(const Run& run, const Run& clean, const std::string& usersPath) {
  const std::string what = std::string(run.failed->kind->name) + " failing with " + strerrorname_np(run.error);
  checkNothingElseChanged(run, usersPath);
  const bool errorsLost = run.failed->kind->call == arrivo::fuzz::Call::write && run.failed->fd == 2;
  const arrivo::fuzz::Call call = run.failed->kind->call;
  const bool lockLost = run.errors.find("arrivo: warning: cannot lock") != std::string::npos;
  if (clean.status != 0 && clean.errors.find("another") != std::string::npos &&
      (call == arrivo::fuzz::Call::flock || call == arrivo::fuzz::Call::openAt) && (run.status == 0 || lockLost)) {
    // Locks that another holds (a run's, or an in-place writer's), and a
    // failure on the way to one that leaves the run without it: it may go
    // on unlocked, but only saying which lock it could not have; it then
    // ends as a run on these files does, which the clean run, stopped at
    // the lock, does not show.
    require(lockLost, "a run went on beside another's lock without saying so: ", what, ": ", run.errors);
    return;
  }
  if (run.status == 0 || run.error == EINTR) {
    require(run.status == clean.status, "a failed call changed how the run ended: ", what);
    // What a failed run leaves in its work files is no one's to read: the
    // next run empties them.
    const Files left = run.status == 0 ? run.after : withoutWorkFiles(run.after);
    const Files cleanLeft = run.status == 0 ? clean.after : withoutWorkFiles(clean.after);
    require(left == cleanLeft, "a failed call that the run survived changed what it left: ", what, ":",
            differences(left, cleanLeft));
    return;
  }
  if (!errorsLost) {
    const std::string cause = lastWords(run.errors, true);
    const std::string cleanCause = clean.status == 0 ? "" : lastWords(clean.errors, true);
    if (cause != cleanCause) {
      require(cause.find(std::strerror(run.error)) != std::string::npos, "the cause does not give the errno's text (",
              what, "): ", cause);
      bool named = false;
      for (const char* name : {arrivo::kConfigFileName, kUsersName, kMonoName, kAnsiName, "BULLET8", "arrivo1.dat",
                               "arrivo2.dat", "arrivo3.dat", "current directory", "screen", "standard"})
        named = named || cause.find(name) != std::string::npos;
      for (const std::string& dir : run.staged.watchedDirectories) named = named || cause.find(dir) != std::string::npos;
      require(named, "the cause names none of the run's files (", what, "): ", cause);
    }
  }
  checkBulletinsOldOr(run, true, [&](bool colour, const std::string& bulletin) {
    const std::optional<std::string> whole = contentAt(clean.after, colour ? clean.staged.ansiAt : clean.staged.monoAt);
    require(whole.has_value(), "a bulletin written by a failed run that the clean run did not write: ", what);
    const bool cutShort = run.staged.inPlace && whole->compare(0, bulletin.size(), bulletin) == 0;
    require(bulletin == *whole || cutShort, "a bulletin neither old nor new and whole after ", what);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const arrivo::fuzz::ScanInput input = arrivo::fuzz::scanInputFrom(data, size);
  const arrivo::fuzz::Shape& shape = arrivo::fuzz::kShapes[input.shape % arrivo::fuzz::kShapes.size()];
  const arrivo::fuzz::Expected expected = arrivo::fuzz::expectedRun(input);
  const Run clean = runInShape(input, shape, std::nullopt);
  checkCleanRun(clean, input, shape, expected);
  if (input.fault.kind == 0) return 0;

  const auto& kinds = arrivo::fuzz::failingKinds();
  const arrivo::fuzz::CallKind* kind = kinds[(input.fault.kind - 1) % kinds.size()];
  const int error = kind->errors[input.fault.error % kind->errors.size()];
  const Run faulted = runInShape(input, shape, arrivo::fuzz::CallFault{kind, input.fault.nth, error});
  if (!faulted.failed) {
    // Fewer calls of that kind than the one chosen: the same run again.
    require(faulted.status == clean.status && faulted.after == clean.after && faulted.errors == clean.errors,
            "the same run on the same files ended otherwise");
    return 0;
  }
  checkFaultedRun(faulted, clean, input.config.usersPath);
  return 0;
}
