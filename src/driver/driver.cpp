#include "driver/driver.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "arrivo_version.h"
#include "bulletins/bulletins.h"
#include "config/config.h"
#include "config/setup.h"
#include "console/keyboard.h"
#include "scan/arrivals.h"
#include "scan/scan.h"
#include "scan/work_files.h"
#include "system/directory_lock.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {

namespace {

// How long a run waits for another run in the same directory to end.
constexpr std::chrono::seconds kLockPatience{60};

constexpr std::string_view kUsage =
    "Usage: arrivo             write the welcome bulletins of the new users\n"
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
    "\n"
    "Exit status: 0 when done; 1 when it failed (the error screen was shown and\n"
    "the cause written to stderr); a signal that ends it ends it as that signal\n"
    "(a shell shows 128+n: 130 for Ctrl-C, 143 for SIGTERM).\n"
    "\n"
    "See man arrivo. This is arrivo " ARRIVO_VERSION ".\n";

constexpr std::string_view kVersion = "arrivo " ARRIVO_VERSION "\n";

// --help, -h and --version: answered on outFd, with nothing else touched.
std::optional<Ending> answerInformationRequest(const std::string& tail, int outFd) {
  std::string_view answer;
  if (tail == "--help" || tail == "-h") answer = kUsage;
  if (tail == "--version") answer = kVersion;
  if (answer.empty()) return std::nullopt;
  Ending ending;
  try {
    writeAll(outFd, answer, "the standard output");
  } catch (const Failure& failure) {
    ending.status = 1;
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
    out += byte < 32 || byte == 127 ? '?' : c;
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

void runNormal(Console& console, Report& report) {
  writeLineAt(console, 1, 17, 15, "FreshArrivalsBoard   (v 2.2)     December 11, 1994");
  flushConsole(console);
  const DirectoryLock lock = lockDirectory(".", kLockPatience);
  const Config config = readConfig();
  addWarnings(report, configWarnings(config));
  const std::int64_t foundCount = scanNewUsers(console, config);
  const ArrivalsList list = loadArrivalsList();
  writeLineAt(console, 12, 24, 12, "   Search for New Users complete.   ");
  writeLineAt(console, 17, 32, 7, "Creating MONO screen.");
  writeLineAt(console, 18, 32, 9, "Creating ANSI screen.");
  flushConsole(console);
  writeMonoBulletin(config, list, foundCount);
  writeAnsiBulletin(config, list, foundCount);
  removeWorkFiles();
}

void showErrorScreen(Console& console) {
  clearScreen(console);
  locate(console, 13, 18);
  setColor(console, 12, 0);
  writeLine(console, "ERROR:");
  locate(console, 13, 25);
  setColor(console, 15, 0);
  writeLine(console, "Please check ARRIVO.CFG file for errors.");
  pauseSeconds(console, 4);
}

void reserveStandardStreams() {
  // A descriptor 0, 1 or 2 left closed by the caller would be handed to the
  // next file we open, and the screen would then be written into a work file
  // or a bulletin. /dev/null takes its place: no input, output discarded.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

Ending runProgram(int argc, const char* const* argv, int inFd, int outFd) {
  const std::string tail = commandTail(argc, argv);
  if (std::optional<Ending> answered = answerInformationRequest(tail, outFd)) return *answered;
  installSignalHandlers();
  Ending ending;
  std::string cause;
  {
    Console console;
    try {
      try {
        openConsole(console, inFd, outFd);
        clearScreen(console);
        if (isSetupMode(tail)) {
          addWarnings(ending.report, configWarnings(runSetupDialog(console)));
        } else {
          runNormal(console, ending.report);
        }
        flushConsole(console);
      } catch (const Interrupted&) {
        throw;
      } catch (const Failure& failure) {
        ending.status = 1;
        cause = failure.reason;
      } catch (const std::exception& error) {
        ending.status = 1;
        cause = error.what();
      } catch (...) {
        ending.status = 1;
        cause = "an unknown failure";
      }
      if (ending.status != 0) {
        // Every failure, ours or the library's (bad_alloc, system_error),
        // ends here; the screen never says which one it was.
        showErrorScreen(console);
        flushConsole(console);
      }
    } catch (const Interrupted& interrupted) {
      ending.signal = interrupted.signal;
    } catch (...) {
      // The error screen itself could not be shown (stdout gone): the run
      // has failed all the same, for the cause already known.
      ending.status = 1;
    }
    restoreConsole(console);
  }
  if (recordedSignal() != 0) ending.signal = recordedSignal();
  if (!cause.empty()) ending.report.lines.push_back(cause);
  return ending;
}

int finishProgram(const Ending& ending, int errFd) {
  int signal = ending.signal;
  if (signal == 0) {
    try {
      for (const std::string& line : ending.report.lines)
        writeAll(errFd, "arrivo: " + printable(line) + "\n", "the standard error");
    } catch (const Interrupted& interrupted) {
      signal = interrupted.signal;
    } catch (...) {
      // Nowhere left to say it.
    }
  }
  if (signal == 0) return ending.status;
  endBySignal(signal);
  return 128 + signal;
}

}  // namespace arrivo
