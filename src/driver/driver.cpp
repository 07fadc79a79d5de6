#include "driver/driver.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include "bulletins/bulletins.h"
#include "config/config.h"
#include "config/setup.h"
#include "scan/arrivals.h"
#include "scan/scan.h"
#include "scan/work_files.h"
#include "text/failure.h"

namespace arrivo {

namespace {

void removeWorkFiles() {
  for (const char* name : kWorkFiles) {
    if (::unlink(name) != 0) failWithErrno(std::string("cannot delete ") + name);
  }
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
  std::size_t start = tail.find_first_not_of(' ');
  if (start == std::string::npos) return false;
  std::string rest = tail.substr(start);
  for (char& c : rest) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return rest == "SETUP";
}

void runNormal(Console& console) {
  writeLineAt(console, 1, 17, 15, "FreshArrivalsBoard   (v 2.2)     December 11, 1994");
  Config config = readConfig();
  std::int64_t foundCount = scanNewUsers(console, config);
  ArrivalsList list = loadArrivalsList();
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
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

int runProgram(int argc, const char* const* argv, int inFd, int outFd) {
  installSignalHandlers();
  Console console;
  try {
    try {
      openConsole(console, inFd, outFd);
      clearScreen(console);
      if (isSetupMode(commandTail(argc, argv))) {
        runSetupDialog(console);
      } else {
        runNormal(console);
      }
      flushConsole(console);
      restoreConsole(console);
      return 0;
    } catch (const Interrupted&) {
      throw;
    } catch (...) {
      // Every failure, ours or the library's (bad_alloc, system_error), ends
      // here. The screen never says which one it was.
      showErrorScreen(console);
      flushConsole(console);
      restoreConsole(console);
      return 1;
    }
  } catch (const Interrupted& interrupted) {
    restoreConsole(console);
    return 128 + interrupted.signal;
  } catch (...) {
    // The error screen itself could not be shown (stdout gone): the run has
    // failed all the same.
    restoreConsole(console);
    return 1;
  }
}

}  // namespace arrivo
