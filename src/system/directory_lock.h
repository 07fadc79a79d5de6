// One normal run at a time in a directory. Nodes of a BBS often share one
// directory, and nightly events may overlap a run started by hand: two runs
// together would empty each other's work files and publish a mix.
#pragma once

#include <chrono>
#include <string>

#include "system/file_io.h"

namespace arrivo {

// Holds an exclusive advisory lock (flock) on a directory for as long as it
// lives. The lock is the kernel's: it goes with the process, even one killed
// outright, and no lock file is left behind.
struct DirectoryLock {
  FileHandle directory;  // not open when the directory could not be locked
};

// Locks directory, waiting for a run that holds it for up to patience; after
// that the call fails. A directory whose file system cannot lock, or that we
// cannot open, gives a DirectoryLock that holds nothing: the run goes on as
// it would have without the lock.
DirectoryLock lockDirectory(const std::string& directory, std::chrono::milliseconds patience);

}  // namespace arrivo
