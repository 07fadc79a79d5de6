// Runs a program or a bash script as a child process, for tests of the whole
// program: its input given, its stdout and stderr collected apart, a hard
// time limit, and how it ended told exactly.
//
//   RunResult run = runScript("ulimit -f 4; exec \"$ARRIVO\"", inDirectory(dir.path, "x"));
//   EXPECT_EQ(run.status, exitedWith(1));
//   EXPECT_NE(run.err.find("arrivo: cannot write"), std::string::npos);
//
// A program that ends by a signal is not the same as one that exits with
// 128 + the signal: a shell shows both as 128 + n, but a calling script
// stops only on the first.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace arrivo::test {

struct ProcessStatus {
  bool exited = false;  // by exit(): code holds the status
  int code = -1;
  int signal = 0;       // ended by this signal
  bool operator==(const ProcessStatus&) const = default;
};
ProcessStatus exitedWith(int code);
ProcessStatus killedBy(int signal);
ProcessStatus decodeWaitStatus(int raw);
void PrintTo(const ProcessStatus& status, std::ostream* out);

struct RunOptions {
  std::string directory = ".";
  std::string input;            // written to stdin, which then ends
  double timeoutSeconds = 60;   // then the child is killed and the test fails
};

// The options for a run in directory (a designated initializer that leaves a
// member out draws a warning from g++ 12).
RunOptions inDirectory(std::string directory, std::string input = "", double timeoutSeconds = 60);

struct RunResult {
  ProcessStatus status;
  std::string out;
  std::string err;
};

// Runs argv (a path, or a name looked up on PATH) in options.directory.
RunResult runCommand(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs script with bash -c, with $ARRIVO the program under test.
RunResult runScript(const std::string& script, const RunOptions& options = {});

// A child started and left running: its stdin stays open until closed (so a
// pause does not end for want of input), its stdout and stderr go to files in
// outputDirectory ("stdout", "stderr"), or nowhere when that is empty; or its
// stdout to stdoutFd, its stderr to stderrFd, when those are given.
struct StartedProcess {
  pid_t pid = -1;
  int stdinWriter = -1;
  std::optional<ProcessStatus> status;  // once waited for

  StartedProcess() = default;
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;
  // Kills a child still running, and reaps it.
  ~StartedProcess();
};
void startCommand(StartedProcess& process, const std::vector<std::string>& argv, const std::string& directory,
                  const std::string& outputDirectory = "", int stdoutFd = -1, int stderrFd = -1);
// How it ended, or nothing when it still runs after timeoutSeconds.
std::optional<ProcessStatus> waitForEnd(StartedProcess& process, double timeoutSeconds);
// Waits, with the timeout, until condition holds; false when it never did.
// The condition is looked at every few milliseconds, without spinning.
bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds);

}  // namespace arrivo::test
