/*
 * Forks, runs the body in the child and carries its result back through a pipe as the outcome, a
 * newline and the reason. The parent reads to the end of input before it waits, so a report longer
 * than the pipe's buffer cannot block both sides. Whatever the body changes in memory, a failed
 * EXPECT included, stays in the child and does not alter the outcome.
 */
#include "support/child.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <stdexcept>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "system/failure.h"
#include "system/signals.h"

namespace arrivo::test {

namespace {

constexpr uid_t kNobody = 65534;

void writeToParent(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Ends in _exit, which skips exit handlers and leaves stdio buffers copied by the fork unflushed,
// so the parent's pending output is not printed twice.
[[noreturn]] void childMain(int reportFd, const ChildOptions& options, const std::function<void()>& body) {
  std::string outcome = "ok";
  std::string reason;
  try {
    if (options.unprivileged && ::geteuid() == 0) {
      // Groups go first and the user last: once setuid has given up root, setgroups and setgid
      // would be refused.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        throw std::runtime_error("cannot drop to an unprivileged user");
    }
    if (options.unprivileged && ::geteuid() == 0) throw std::runtime_error("still root");
    if (options.fileSizeLimit > 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot set the file-size limit");
    }
    body();
  } catch (const Failure& failure) {
    outcome = "failure";
    reason = failure.reason;
  } catch (const std::exception& error) {
    outcome = "exception";
    reason = error.what();
  } catch (...) {
    outcome = "unknown exception";
  }
  writeToParent(reportFd, outcome + "\n" + reason);
  ::_exit(0);
}

}  // namespace

ChildResult runInChild(const ChildOptions& options, const std::function<void()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {"no pipe", ""};
  pid_t pid = ::fork();
  if (pid < 0) return {"no fork", ""};
  if (pid == 0) {
    ::close(fds[0]);
    childMain(fds[1], options, body);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[512];
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      report.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return {"child ended by signal " + std::to_string(WTERMSIG(status)), report};
  // The first newline ends the outcome, so a reason may have line breaks of its own.
  auto newline = report.find('\n');
  if (newline == std::string::npos) return {"no report", report};
  return {report.substr(0, newline), report.substr(newline + 1)};
}

void openToEveryone(const std::string& directory) {
  if (::chmod(directory.c_str(), 0777) != 0) throw std::runtime_error("cannot open up " + directory);
}

}  // namespace arrivo::test
