#include "system/directory_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

#include "system/failure.h"
#include "system/os.h"
#include "system/signals.h"

namespace arrivo {

namespace {

// How often a waiting run looks at the lock again.
constexpr std::chrono::milliseconds kRetryInterval{25};

std::string describe(const std::string& directory) {
  return directory == "." ? "the current directory" : "the directory " + directory;
}

// Takes the lock on file, waiting up to patience for its holder. 0 when it
// is ours, else the errno of a lock that cannot be had at all.
int lockWaiting(const FileHandle& file, const std::string& directory, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (os().flock(file.fd, LOCK_EX | LOCK_NB) == 0) return 0;
    const int error = errno;
    if (error == EINTR) {
      checkSignals();
      continue;
    }
    if (error != EWOULDBLOCK) return error;
    // The lock is another run's: the wait below is the retry.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      fail("another arrivo run has held " + describe(directory) + " for " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count()) +
           " s; nothing was changed");
    // A wait for the time alone: the lock is tried again, whatever ended it.
    waitFor(-1, 0, left < kRetryInterval ? left : kRetryInterval);
  }
}

}  // namespace

DirectoryLock lockDirectory(const std::string& directory, const std::string& fallbackFile,
                            std::chrono::milliseconds patience) {
  DirectoryLock lock;
  Opened opened = tryOpen(kCurrentDirectory, directory, O_RDONLY | O_DIRECTORY);
  int error = opened.error;
  if (error == 0) {
    error = lockWaiting(opened.file, directory, patience);
    if (error == 0) {
      lock.held = std::move(opened.file);
      return lock;
    }
  }
  const std::string fallback = directory == "." ? fallbackFile : directory + "/" + fallbackFile;
  Opened file = tryOpen(kCurrentDirectory, fallback, O_RDONLY);
  int fallbackError = file.error;
  if (fallbackError == 0) fallbackError = lockWaiting(file.file, directory, patience);
  if (fallbackError == 0) {
    lock.held = std::move(file.file);
    return lock;
  }
  lock.warning = "cannot lock " + describe(directory) + " (" + std::strerror(error) + ") nor " + fallback + " (" +
                 std::strerror(fallbackError) + "); overlapping runs are no longer kept apart";
  return lock;
}

}  // namespace arrivo
