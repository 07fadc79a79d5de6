#include "driver/driver.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>

#include "bulletins/bulletins.h"
#include "config/config.h"
#include "config/run_files.h"
#include "console/keyboard.h"
#include "driver/version.h"
#include "scan/arrivals.h"
#include "scan/scan.h"
#include "scan/work_files.h"
#include "screens/run_screen.h"
#include "screens/setup_screen.h"
#include "system/calendar.h"
#include "system/directory_lock.h"
#include "system/failure.h"
#include "system/signals.h"
#include "text/text.h"

namespace arrivo {

namespace {

// How long a run waits for another run in the same directory to end.
constexpr std::chrono::seconds kLockPatience{60};

constexpr std::string_view kUsage =
    "Usage: arrivo             write the welcome bulletins of the new users\n"
    "       arrivo --days N    the same, for those new since N days before today\n"
    "       arrivo SETUP       answer seven questions and write arrivo.cfg\n"
    "       arrivo --help      show this text (also -h)\n"
    "       arrivo --version   show the version\n"
    "\n"
    "arrivo reads the host BBS's user file, picks every user whose first call is\n"
    "on or after a configured date, and writes two welcome bulletins for the BBS\n"
    "to show its callers: a plain-text (MONO) one and a colour ANSI one.\n"
    "\n"
    "It works in the current directory, which must hold arrivo.cfg: seven values,\n"
    "one to a line, each between double quotes, lines ended by CR LF:\n"
    "  1 the BBS's name            5 the path of the ANSI bulletin\n"
    "  2 the SysOp's name          6 the since date, MM/DD/YY\n"
    "  3 the path of USERS.DAT     7 R (real names) or A (aliases)\n"
    "  4 the path of the MONO bulletin\n"
    "--days N takes the date N days before today (0: today) as the since date\n"
    "of this run alone; arrivo.cfg is not changed.\n"
    "\n"
    "Exit status: 0 when done; 1 when it failed (the error screen was shown and\n"
    "the cause written to stderr); 2 for an option it does not know, with nothing\n"
    "touched; a signal that ends it ends it as that signal (a shell shows 128+n:\n"
    "130 for Ctrl-C, 143 for SIGTERM).\n"
    "\n"
    "See man arrivo. This is arrivo " ARRIVO_VERSION ".\n";

constexpr std::string_view kVersion = "arrivo " ARRIVO_VERSION "\n";

// The most digits of --days: far more days than two-digit years reach.
constexpr std::size_t kMostDayDigits = 5;

// The number of days after --days, or the reason it is none.
Request daysRequest(std::string_view number) {
  Request request;
  const bool digits = !number.empty() && number.size() <= kMostDayDigits &&
                      number.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digits) {
    request.kind = Request::Kind::refused;
    request.refusal = "--days wants a whole number of days, 0 to 99999";
    if (!number.empty()) request.refusal += ", not \"" + std::string(number) + "\"";
    return request;
  }
  std::int64_t days = 0;
  for (char digit : number) days = days * 10 + (digit - '0');
  request.days = days;
  return request;
}

// --help, -h and --version answered on outFd, and a refused command line
// with exit status 2: nothing else is touched.
std::optional<ProgramOutcome> answerWithoutTheConsole(const Request& request, int outFd) {
  ProgramOutcome ending;
  if (request.kind == Request::Kind::refused) {
    ending.exitStatus = 2;
    ending.report.lines.push_back(request.refusal);
    ending.usageAfterReport = true;
    return ending;
  }
  std::string_view answer;
  if (request.kind == Request::Kind::help) answer = kUsage;
  if (request.kind == Request::Kind::version) answer = kVersion;
  if (answer.empty()) return std::nullopt;
  try {
    writeAll(outFd, answer, "the standard output");
  } catch (const Failure& failure) {
    ending.exitStatus = 1;
    ending.report.lines.push_back(failure.reason);
  }
  return ending;
}

void addWarnings(Report& report, const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) report.lines.push_back("warning: " + warning);
}

// One line on stderr: a path or a value may hold any byte, but the line may
// not break or drive the terminal.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += isControlByte(byte) ? '?' : c;
  }
  return out;
}

}  // namespace

std::string commandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

bool isSetupMode(const std::string& tail) {
  const std::size_t start = tail.find_first_not_of(' ');
  if (start == std::string::npos) return false;
  std::string rest = tail.substr(start);
  for (char& c : rest) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return rest == "SETUP";
}

Request requestOf(const std::string& tail) {
  Request request;
  constexpr std::string_view kDays = "--days";
  const std::string_view text = tail;
  if (tail == "--help" || tail == "-h") {
    request.kind = Request::Kind::help;
  } else if (tail == "--version") {
    request.kind = Request::Kind::version;
  } else if (text.starts_with(kDays) && (text.size() == kDays.size() || text[kDays.size()] == ' ' ||
                                         text[kDays.size()] == '=')) {
    request = daysRequest(text.substr(std::min(text.size(), kDays.size() + 1)));
  } else if (text.starts_with("--")) {
    request.kind = Request::Kind::refused;
    request.refusal = "no such option: " + tail;
  } else if (isSetupMode(tail)) {
    request.kind = Request::Kind::setup;
  }
  return request;
}

void writeWelcomeBulletins(Console& console, Report& report, std::optional<std::int64_t> days) {
  report.doing = "starting";
  showBanner(console);
  report.doing = "waiting for the lock on the current directory";
  const DirectoryLock lock = lockDirectory(".", kConfigFileName, kLockPatience);
  if (lock.warning) addWarnings(report, {*lock.warning});
  report.doing = "reading arrivo.cfg";
  Config config = readConfig();
  addWarnings(report, configWarnings(config));
  if (days) {
    report.doing = "working out the since date";
    config.sinceDate = sinceDateDaysBefore(today(), *days);
  }
  report.doing = "checking the files of the run";
  const RunFileTargets files = checkRunFiles(config);
  report.doing = "scanning the user file";
  showSearch(console, config);
  FoundCounter counter(console);
  const std::int64_t foundCount = scanNewUsers(config, files, counter);
  report.doing = "reading the work files";
  const ArrivalsList list = loadArrivalsList();
  showSearchDone(console);
  report.doing = "writing the MONO bulletin";
  addWarnings(report, writeMonoBulletin(config, list, foundCount));
  report.doing = "writing the ANSI bulletin";
  addWarnings(report, writeAnsiBulletin(config, list, foundCount));
  report.doing = "removing the work files";
  removeWorkFiles();
}

namespace {

// Setup or a normal run, from a clear screen to the last line on it.
void runMode(Console& console, const Request& request, int inFd, int outFd, Report& report) {
  installSignalHandlers();
  const bool setup = request.kind == Request::Kind::setup;
  openConsole(console, inFd, outFd,
              setup ? InBackground::waitForTheForeground : InBackground::leaveTheModesAlone);
  clearScreen(console);
  if (setup) {
    report.doing = "asking the setup questions";
    SetupResult result = runSetupDialog(console);
    addWarnings(report, result.warnings);
    addWarnings(report, configWarnings(result.answers));
  } else {
    writeWelcomeBulletins(console, report, request.days);
  }
  flushConsole(console);
}

// The cause of a failure, whatever was thrown; the screen never says which.
std::string causeOf(const Report& report) {
  try {
    throw;
  } catch (const Failure& failure) {
    return failure.reason;
  } catch (const std::bad_alloc&) {
    return std::string("out of memory while ") + report.doing;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an unknown failure";
  }
}

// Setup or a normal run on the console, with the terminal given back before
// it returns; every failure ends on the error screen.
ProgramOutcome runOnConsole(const Request& request, int inFd, int outFd) {
  ProgramOutcome ending;
  std::string cause;
  {
    Console console;
    try {
      try {
        runMode(console, request, inFd, outFd, ending.report);
      } catch (const Interrupted&) {
        throw;
      } catch (...) {
        ending.exitStatus = 1;
        cause = causeOf(ending.report);
        showErrorScreen(console);
        flushConsole(console);
      }
      // Its last write, the screen's reset, is judged as every other.
      closeConsole(console);
    } catch (const Interrupted& interrupted) {
      ending.endingSignal = interrupted.signal;
    } catch (...) {
      // The error screen or the screen's reset could not be shown (stdout
      // gone): the run has failed all the same, for the cause already known,
      // or else for this one.
      ending.exitStatus = 1;
      if (cause.empty()) cause = causeOf(ending.report);
    }
    restoreConsole(console);
    addWarnings(ending.report, consoleWarnings(console));
  }
  if (recordedSignal() != 0) ending.endingSignal = recordedSignal();
  if (!cause.empty()) ending.report.lines.push_back(cause);
  return ending;
}

// Memory put aside at the start for the way out of a failure: when an
// allocation fails, it is given back and the failure thrown, so that the
// exception itself, the error screen and the cause still find the little
// memory they need.
constexpr std::size_t kMemoryForFailures = std::size_t{64} * 1024;
void* memoryForFailures = nullptr;

ProgramOutcome outOfMemoryAtStart() {
  ProgramOutcome ending;
  ending.exitStatus = 1;
  ending.outOfMemoryAtStart = true;
  return ending;
}

void giveBackMemoryAndFail() {
  std::free(memoryForFailures);
  memoryForFailures = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

ProgramOutcome runProgram(int argc, const char* const* argv, int inFd, int outFd) {
  if (memoryForFailures == nullptr) {
    memoryForFailures = std::malloc(kMemoryForFailures);
    if (memoryForFailures == nullptr) return outOfMemoryAtStart();
  }
  std::set_new_handler(giveBackMemoryAndFail);
  try {
    const Request request = requestOf(commandTail(argc, argv));
    if (std::optional<ProgramOutcome> answered = answerWithoutTheConsole(request, outFd)) return *answered;
    return runOnConsole(request, inFd, outFd);
  } catch (const std::bad_alloc&) {
    // Not even the command line could be held: nothing was touched yet.
    return outOfMemoryAtStart();
  }
}

int finishProgram(const ProgramOutcome& ending, int errFd) {
  if (ending.outOfMemoryAtStart) {
    writeWithoutWaiting(errFd, "arrivo: out of memory while starting\n");
    return ending.exitStatus;
  }
  int signal = ending.endingSignal;
  if (signal == 0) {
    try {
      for (const std::string& line : ending.report.lines)
        writeAll(errFd, "arrivo: " + printable(line) + "\n", "the standard error");
      if (ending.usageAfterReport) writeAll(errFd, "\n" + std::string(kUsage), "the standard error");
    } catch (const Interrupted& interrupted) {
      signal = interrupted.signal;
    } catch (...) {
      // Nowhere left to say it: the status says the rest.
      return ending.exitStatus;
    }
  }
  if (signal == 0) return ending.exitStatus;
  endBySignal(signal);
  return 128 + signal;
}

}  // namespace arrivo
