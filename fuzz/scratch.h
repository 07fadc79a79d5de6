// A scratch directory for the targets that work on real files: made once per
// process under TMPDIR (or /tmp), entered, emptied before each input, and
// removed when the process ends.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "system/file_io.h"
#include "text/text.h"

namespace arrivo::fuzz {

inline std::string& scratchDirectory() {
  static std::string path;
  return path;
}

inline std::vector<std::string> directoryEntries() {
  std::vector<std::string> entries;
  DIR* dir = ::opendir(".");
  if (dir == nullptr) broken("cannot list the scratch directory");
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") entries.push_back(name);
  }
  ::closedir(dir);
  return entries;
}

inline void emptyScratch() {
  for (const std::string& name : directoryEntries()) ::unlink(name.c_str());
}

inline void removeScratch() {
  if (scratchDirectory().empty()) return;
  emptyScratch();
  if (::chdir("/") == 0) ::rmdir(scratchDirectory().c_str());
}

// Bulletins and arrivo.cfg are flushed to disk before they replace the old
// ones; a file system in memory under TMPDIR (the runner sets one up) keeps
// each input from costing a disk write.
inline void enterScratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/arrivo-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) broken("cannot create a scratch directory");
  scratchDirectory() = pattern;
  if (::chdir(pattern.c_str()) != 0) broken("cannot enter the scratch directory");
  std::atexit(removeScratch);
}

inline void writeWholeFile(const char* name, std::string_view bytes) {
  FileHandle file(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.fd < 0) broken("cannot write a file in the scratch directory");
  writeAll(file.fd, bytes, name);
  closeChecked(file, name);
}

inline bool fileExists(const char* name) {
  struct stat info {};
  return ::stat(name, &info) == 0;
}

// The whole file; a missing one is a broken property, named by what.
inline Text readWholeFile(const char* name, std::string_view what) {
  Text bytes;
  FileHandle file(::open(name, O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) broken(what);
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(file.fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) broken("cannot read a file in the scratch directory");
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace arrivo::fuzz
