/*
 * Starts child processes with fork and exec and tells how they ended. runCommand does everything
 * in one call: it feeds stdin, collects both outputs and waits. startCommand only starts the child
 * and records it in a StartedProcess, which waitForEnd or the destructor later reaps. Both prepare
 * the child through execInChild. A child can be reaped only once, so a status already set is what
 * stops a second wait.
 */
#include "support/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/clock.h"

namespace arrivo::test {

namespace {

// The pointers lead into args, which must outlive the result unchanged. exec needs the null at the
// end.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Called in the child once descriptors 0 to 2 are in place. The exit status tells what failed: 126
// the change of directory, 127 the start of the program; startCommand adds 125 for its output
// files.
[[noreturn]] void execInChild(const std::vector<std::string>& args, const std::string& directory) {
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  ::setenv("ARRIVO", ARRIVO_BINARY, 1);
  // Our own tmux server and terminal settings never leak in from the caller.
  ::unsetenv("TMUX");
  std::vector<char*> argv = argvOf(args);
  // The child starts with every signal's default action and none blocked,
  // whatever the test process did with its own.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // exec resets caught signals by itself, but an ignored signal stays ignored in the new program.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) ::signal(signal, SIG_DFL);
  // A SIGQUIT must not leave a core file in the test's directory.
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// True once the child is reaped, its wait status then in raw. False comes only without block, for
// a child still running, where waitpid gives 0. An interrupted wait is repeated.
bool reap(pid_t pid, int& raw, bool block) {
  for (;;) {
    const pid_t got = ::waitpid(pid, &raw, block ? 0 : WNOHANG);
    if (got == pid) return true;
    if (got == 0) return false;
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
  }
}

}  // namespace

ProcessStatus exitedWith(int code) { return {true, code, 0}; }

ProcessStatus killedBy(int signal) { return {false, -1, signal}; }

// An exit with 3 becomes {true, 3, 0}, a death by signal 9 {false, -1, 9}. Anything else, such as
// a stopped child, gives the default value.
ProcessStatus decodeWaitStatus(int raw) {
  if (WIFEXITED(raw)) return exitedWith(WEXITSTATUS(raw));
  if (WIFSIGNALED(raw)) return killedBy(WTERMSIG(raw));
  return {};
}

void PrintTo(const ProcessStatus& status, std::ostream* out) {
  if (status.exited) {
    *out << "exit status " << status.code;
  } else if (status.signal != 0) {
    *out << "killed by signal " << status.signal << " (" << strsignal(status.signal) << ")";
  } else {
    *out << "no status";
  }
}

RunOptions inDirectory(std::string directory, std::string input, double timeoutSeconds) {
  RunOptions options;
  options.directory = std::move(directory);
  options.input = std::move(input);
  options.timeoutSeconds = timeoutSeconds;
  return options;
}

// One poll loop serves all three pipes. Writing the whole input first could deadlock: the child
// blocks on a full stdout that nobody reads, and the test on a full stdin.
RunResult runCommand(const std::vector<std::string>& args, const RunOptions& options) {
  int in[2], out[2], err[2];
  // Without close-on-exec the child would keep the write end of its own stdin and never see it
  // end. The copies made by dup2 do not carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    execInChild(args, options.directory);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  RunResult result;
  std::size_t written = 0;
  int writer = in[1];
  if (options.input.empty()) {
    ::close(writer);
    writer = -1;
  }
  std::string* sinks[2] = {&result.out, &result.err};
  int readers[2] = {out[0], err[0]};
  const auto start = Clock::now();
  // Runs until both outputs have ended, not until the child exits: a process it leaves behind with
  // stdout open keeps the loop going up to the time limit.
  while (readers[0] >= 0 || readers[1] >= 0) {
    const double left = options.timeoutSeconds - secondsSince(start);
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      int raw = 0;
      // Reaped before the throw, so that no zombie stays behind.
      reap(pid, raw, true);
      for (int fd : {readers[0], readers[1], writer})
        if (fd >= 0) ::close(fd);
      throw std::runtime_error(args[0] + " did not finish within " + std::to_string(options.timeoutSeconds) + " s");
    }
    // poll passes over a negative descriptor and sets its revents to 0, so closed pipes can keep
    // their places.
    pollfd fds[3] = {{readers[0], POLLIN, 0}, {readers[1], POLLIN, 0}, {writer, POLLOUT, 0}};
    // The 1 makes up for rounding down: with 0.4 ms left the timeout would be 0 and the loop would
    // spin. After an interrupted poll the revents are still 0, and the round does nothing.
    if (::poll(fds, 3, static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR)
      throw std::runtime_error("poll failed");
    for (int i = 0; i < 2; ++i) {
      if (readers[i] < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(readers[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(readers[i]);
        readers[i] = -1;
      }
    }
    if (writer >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(writer, options.input.data() + written, options.input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Once all the input is in, closing the pipe is what gives the child its end of file.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
        ::close(writer);
        writer = -1;
      }
    }
  }
  if (writer >= 0) ::close(writer);
  int raw = 0;
  reap(pid, raw, true);
  result.status = decodeWaitStatus(raw);
  return result;
}

RunResult runScript(const std::string& script, const RunOptions& options) {
  return runCommand({"/bin/bash", "-c", script}, options);
}

StartedProcess::~StartedProcess() {
  if (stdinWriter >= 0) ::close(stdinWriter);
  // A status means that the child was already reaped; its pid may belong to another process by now
  // and must not be killed.
  if (pid > 0 && !status) {
    ::kill(pid, SIGKILL);
    int raw = 0;
    try {
      reap(pid, raw, true);
    } catch (...) {
    }
  }
}

void startCommand(StartedProcess& process, const std::vector<std::string>& argv, const std::string& directory,
                  const std::string& outputDirectory, int stdoutFd, int stderrFd) {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // These files are opened even where stdoutFd or stderrFd takes their place, and then stay empty.
  const std::string outPath = outputDirectory.empty() ? "/dev/null" : outputDirectory + "/stdout";
  const std::string errPath = outputDirectory.empty() ? "/dev/null" : outputDirectory + "/stderr";
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], 0);
    // Opened before execInChild changes directory, so a relative outputDirectory counts from the
    // test's directory.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) ::_exit(125);
    ::dup2(stdoutFd >= 0 ? stdoutFd : out, 1);
    ::dup2(stderrFd >= 0 ? stderrFd : err, 2);
    execInChild(argv, directory);
  }
  ::close(in[0]);
  process.pid = pid;
  process.stdinWriter = in[1];
}

std::optional<ProcessStatus> waitForEnd(StartedProcess& process, double timeoutSeconds) {
  if (process.status) return process.status;
  int raw = 0;
  // After a timeout status stays empty and the child unreaped, so the caller may wait again.
  if (!waitUntil([&] { return reap(process.pid, raw, false); }, timeoutSeconds)) return std::nullopt;
  process.status = decodeWaitStatus(raw);
  return process.status;
}

bool waitUntil(const std::function<bool()>& condition, double timeoutSeconds) {
  const auto start = Clock::now();
  for (;;) {
    // Looked at before the clock, so even a timeout of 0 gives the condition one try.
    if (condition()) return true;
    if (secondsSince(start) > timeoutSeconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace arrivo::test
