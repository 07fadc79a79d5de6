// Test helpers: a scratch directory that becomes the current directory for
// the length of a test, and whole-file reads and writes.
#pragma once

#include <string>
#include <string_view>

namespace arrivo::test {

// Creates a fresh directory under TMPDIR (or /tmp), enters it, and on
// destruction goes back and removes it with everything in it.
struct ScratchDir {
  std::string path;
  std::string previous;

  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string file(std::string_view name) const { return path + "/" + std::string(name); }
};

void writeFile(const std::string& path, std::string_view content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Names in a directory other than . and .., sorted.
std::string listDirectory(const std::string& path);

}  // namespace arrivo::test
