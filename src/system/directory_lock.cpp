#include "system/directory_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

#include "system/clock.h"
#include "system/failure.h"
#include "system/os.h"
#include "system/signals.h"

namespace arrivo {

namespace {

// How often a waiting run looks at the lock again.
constexpr std::chrono::milliseconds kRetryInterval{25};

std::string patienceText(std::chrono::milliseconds patience) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count()) + " s";
}

// Takes the directory's lock on file; 0 when it is ours, else the errno of a
// lock that cannot be had at all.
int lockForTheDirectory(const FileHandle& file, const std::string& directory, std::chrono::milliseconds patience) {
  const LockWait wait = waitForLock(file, patience);
  if (wait.outcome == LockWait::stillHeld)
    fail("another arrivo run has held " + directoryLabel(directory) + " for " + patienceText(patience) +
         "; nothing was changed");
  return wait.outcome == LockWait::taken ? 0 : wait.error;
}

}  // namespace

LockWait waitForLock(const FileHandle& file, std::chrono::milliseconds patience) {
  const SteadyTime deadline = steadyNow() + patience;
  for (;;) {
    if (os().flock(file.fd, LOCK_EX | LOCK_NB) == 0) return {LockWait::taken, 0};
    const int error = errno;
    if (error == EINTR) {
      checkSignals();
      continue;
    }
    if (error != EWOULDBLOCK) return {LockWait::unsupported, error};
    // The lock is another's: the wait below is the retry.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steadyNow());
    if (left.count() <= 0) return {LockWait::stillHeld, EWOULDBLOCK};
    // A wait for the time alone: the lock is tried again, whatever ended it.
    waitFor(-1, 0, left < kRetryInterval ? left : kRetryInterval);
  }
}

DirectoryLock lockDirectory(const std::string& directory, const std::string& fallbackFile,
                            std::chrono::milliseconds patience) {
  DirectoryLock lock;
  Opened opened = tryOpen(kCurrentDirectory, directory, O_RDONLY | O_DIRECTORY);
  int error = opened.error;
  if (error == 0) {
    error = lockForTheDirectory(opened.file, directory, patience);
    if (error == 0) {
      lock.held = std::move(opened.file);
      return lock;
    }
  }
  const std::string fallback = directory == "." ? fallbackFile : directory + "/" + fallbackFile;
  Opened file = tryOpen(kCurrentDirectory, fallback, O_RDONLY);
  int fallbackError = file.error;
  if (fallbackError == 0) fallbackError = lockForTheDirectory(file.file, directory, patience);
  if (fallbackError == 0) {
    lock.held = std::move(file.file);
    return lock;
  }
  lock.warning = "cannot lock " + directoryLabel(directory) + " (" + std::strerror(error) + ") nor " + fallback +
                 " (" + std::strerror(fallbackError) + "); overlapping runs are no longer kept apart";
  return lock;
}

}  // namespace arrivo
