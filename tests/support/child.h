// Runs a piece of a test in a forked child, for the cases a test process
// cannot stage on itself: a file-size limit (a full disk without filling
// one), or running as a user without root's power over permission bits.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace arrivo::test {

struct ChildOptions {
  // Drop to the unprivileged uid/gid 65534 when running as root (an
  // unprivileged test runner is unprivileged already).
  bool unprivileged = false;
  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored so a write past it fails with
  // EFBIG; 0 for no limit.
  long long fileSizeLimit = 0;
};

struct ChildResult {
  // "ok", "failure" (an arrivo::Failure was thrown), or what else went wrong.
  std::string outcome;
  // The failure's reason, for the test's message.
  std::string reason;
};

ChildResult runInChild(const ChildOptions& options, const std::function<void()>& body);

// Where an unprivileged child may work: the scratch directory opened up to
// everyone (mkdtemp makes it private to its owner).
void openToEveryone(const std::string& directory);

}  // namespace arrivo::test
