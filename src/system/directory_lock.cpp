#include "system/directory_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {

namespace {

// How often a waiting run looks at the lock again.
constexpr std::chrono::milliseconds kRetryInterval{25};

std::string describe(const std::string& directory) {
  return directory == "." ? "the current directory" : "the directory " + directory;
}

}  // namespace

DirectoryLock lockDirectory(const std::string& directory, std::chrono::milliseconds patience) {
  DirectoryLock lock;
  lock.directory = FileHandle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.directory.fd < 0) return DirectoryLock{};
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(lock.directory.fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) {
      checkInterrupt();
      continue;
    }
    if (errno != EWOULDBLOCK) return DirectoryLock{};  // no locks on this file system
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      fail("another arrivo run has held " + describe(directory) + " for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count()) +
           " s; nothing was changed");
    waitFor(-1, 0, left < kRetryInterval ? left : kRetryInterval);
  }
}

}  // namespace arrivo
