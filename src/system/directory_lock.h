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

// Holds an exclusive advisory lock (flock) for as long as it lives. The lock
// is the kernel's: it goes with the process, even one killed outright, and
// no lock file is left behind.
struct DirectoryLock {
  FileHandle held;  // what the lock is on; not open when nothing could be locked
  // Set when the run goes on unlocked: says that overlapping runs are no
  // longer kept apart, and why.
  std::optional<std::string> warning;
};

// Locks directory itself, waiting for a run that holds it for up to
// patience; after that the call fails. Where the directory cannot be opened
// for the lock (one we may write and enter but not read) or its file system
// has no locks, the lock is taken on fallbackFile, a file in that directory
// that every run reads (arrivo.cfg), under the same rules. Where neither can
// be locked, the run goes on without a lock, with the warning set.
DirectoryLock lockDirectory(const std::string& directory, const std::string& fallbackFile,
                            std::chrono::milliseconds patience);

}  // namespace arrivo
