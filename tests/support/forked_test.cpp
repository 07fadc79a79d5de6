/*
 * Forks the test process, runs the body in the copy and brings the verdict back in the exit
 * status: 0 for passed, 1 for a failed assertion, 2 for an exception.
 */
#include "support/forked_test.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace arrivo::test {

pid_t startTestInChild(const std::function<void()>& body) {
  // Output still in stdio's buffers would be copied by the fork and written twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int code = 0;
  try {
    body();
    code = testing::Test::HasFailure() ? 1 : 0;
  } catch (...) {
    std::fprintf(stderr, "the child's body threw\n");
    code = 2;
  }
  // _exit flushes no stdio buffers, so this must come first.
  std::fflush(nullptr);
  ::_exit(code);
}

void expectTestChildPassed(pid_t pid) {
  ASSERT_GT(pid, 0) << "no child";
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an assertion failed in the child (above)";
  }
}

void expectInChild(const std::function<void()>& body) { expectTestChildPassed(startTestInChild(body)); }

}  // namespace arrivo::test
