// One normal run at a time in a directory. Nodes of a BBS often share one
// directory, and nightly events may overlap a run started by hand: two runs
// together would empty each other's work files and publish a mix.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "system/file_io.h"

namespace arrivo {

// An exclusive advisory lock (flock) on file, taken when it is free, or
// waited for while another process holds it, for up to patience; the wait
// looks at the signals. The lock is the kernel's and goes with the file's
// descriptor. On a network share it is as good as the share makes it: NFS
// takes it on the server, for every machine; a share that keeps no locks of
// its own (sshfs and other FUSE file systems) keeps it on this machine only.
struct LockWait {
  enum Outcome { taken, stillHeld, unsupported } outcome;
  int error;  // for unsupported: why the lock cannot be had at all
};
LockWait waitForLock(const FileHandle& file, std::chrono::milliseconds patience);

// Holds exclusive advisory locks (flock) for as long as it lives. The locks
// are the kernel's: they go with the process, even one killed outright, and
// no lock file is left behind.
struct DirectoryLock {
  FileHandle directory;  // the directory's own lock; not open where it could not be had
  FileHandle file;       // the lock on the file every run reads; not open where it could not be had
  // Set when the run goes on unlocked: says that overlapping runs are no
  // longer kept apart, and why.
  std::optional<std::string> warning;
};

// Locks directory itself, then sharedFile, a file in it that every run reads
// (arrivo.cfg), waiting for a run that holds either for up to patience;
// after that the call fails. Both, because not every run can have the
// directory's lock: one that may write and enter the directory but not read
// it cannot open it, nor can any run where its file system has no locks on
// directories. Such a run meets the others on the file's lock alone. Where
// the directory's lock is had, the file's is taken where it can be; where it
// cannot, the warning says so, unless the file is missing (the run then
// fails at its read). Where neither can be had, the run
// goes on without a lock, with the warning set.
DirectoryLock lockDirectory(const std::string& directory, const std::string& sharedFile,
                            std::chrono::milliseconds patience);

}  // namespace arrivo
