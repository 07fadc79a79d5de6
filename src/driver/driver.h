// Top-level control: mode choice, the run sequence, the error screen, and how
// the program ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"

namespace arrivo {

// The arguments after the program name joined by single spaces.
std::string commandTail(int argc, const char* const* argv);

// Leading spaces (not tabs) skipped, a-z upper-cased, then exactly "SETUP".
bool isSetupMode(const std::string& tail);

// What a command tail asks for. "--help" (or "-h") and "--version" exactly;
// "--days N" (or "--days=N"), N a whole number of days of at most five
// digits, a normal run whose since date is N days before today; any other
// tail that begins with "--" is refused, with the reason; setup by
// isSetupMode; and every other tail is a normal run.
struct Request {
  enum class Kind { run, setup, help, version, refused };
  Kind kind = Kind::run;
  std::optional<std::int64_t> days;  // --days: the since date of this run alone
  std::string refusal;               // why the tail was refused
};
Request requestOf(const std::string& tail);

// The lines that go to stderr once the screen is done, each on its own
// after "arrivo: ": warnings first, then the cause of a failure.
struct Report {
  std::vector<std::string> lines;
  // What the program was doing, for a cause that cannot name a file: "out of
  // memory while scanning the user file".
  const char* doing = "starting";
};

// Banner, the lock on the current directory, configuration, scan, arrivals
// list, progress lines, both bulletins and the removal of the work files.
// Warnings on the configuration go to report. With days, the since date is
// that many days before today in place of arrivo.cfg's, for this run only.
void writeWelcomeBulletins(Console& console, Report& report, std::optional<std::int64_t> days = std::nullopt);

// How the program is to end: an exit status (0 done, 1 after the error
// screen), or the signal that ended it, with the report for stderr.
struct ProgramOutcome {
  int exitStatus = 0;
  int endingSignal = 0;
  Report report;
  bool usageAfterReport = false;  // a refused command line: the usage text follows the reason
  bool outOfMemoryAtStart = false;  // too short of memory to hold even the report
};

// The whole program up to its last words: --help and --version answered on
// outFd and a refused command line ended with exit status 2, without
// touching anything; otherwise setup or a normal run on the console, with
// the terminal given back before it returns.
ProgramOutcome runProgram(int argc, const char* const* argv, int inFd = 0, int outFd = 1);

// Writes the report to errFd and returns the exit status; or ends the
// process by the signal, which the caller then sees.
int finishProgram(const ProgramOutcome& ending, int errFd = 2);

}  // namespace arrivo
