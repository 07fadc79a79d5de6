#include "system/directory_lock.h"

#include <cerrno>
#include <cstring>

#include "system/clock.h"
#include "system/failure.h"
#include "system/os.h"
#include "system/posix.h"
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

DirectoryLock lockDirectory(const std::string& directory, const std::string& sharedFile,
                            std::chrono::milliseconds patience) {
  // Always the directory first and the file second, so that two runs never
  // each hold one and wait for the other's.
  DirectoryLock lock;
  Opened opened = tryOpen(kCurrentDirectory, directory, O_RDONLY | O_DIRECTORY);
  int error = opened.error;
  if (error == 0) error = lockForTheDirectory(opened.file, directory, patience);
  if (error == 0) lock.directory = std::move(opened.file);
  const std::string file = directory == "." ? sharedFile : directory + "/" + sharedFile;
  Opened shared = tryOpen(kCurrentDirectory, file, O_RDONLY);
  int fileError = shared.error;
  if (fileError == 0) fileError = lockForTheDirectory(shared.file, directory, patience);
  if (fileError == 0) lock.file = std::move(shared.file);
  if (lock.directory.fd < 0 && lock.file.fd < 0) {
    lock.warning = "cannot lock " + directoryLabel(directory) + " (" + errorText(error) + ") nor " + file +
                   " (" + errorText(fileError) + "); overlapping runs are no longer kept apart";
  } else if (lock.file.fd < 0 && !shared.missing()) {
    // A file that is not there fails every run at its read; any other
    // trouble leaves a run that has only the file's lock free to go on
    // beside this one.
    lock.warning = "cannot lock " + file + " (" + errorText(fileError) +
                   "); a run that cannot lock " + directoryLabel(directory) + " is no longer kept apart from this one";
  }
  return lock;
}

}  // namespace arrivo
