// Test helpers: a scratch directory that becomes the current directory for
// the length of a test, and whole-file reads and writes. Failures throw
// std::runtime_error. Needs no GoogleTest: the fuzz targets use it too.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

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
void makeDirectory(const std::string& path);
// A file of length bytes that costs no disk: a hole, which reads as NUL.
void writeSparseFile(const std::string& path, long long length);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Names in a directory other than . and .., sorted.
std::vector<std::string> directoryNames(const std::string& path);
// The same names joined by single spaces, for a comparison with a literal.
std::string listDirectory(const std::string& path);
// Every file under a directory, its subdirectories' included, by its path
// relative to it, and what it holds: its bytes, "link to <target>" for a
// symbolic link, "directory" for a directory, or "<kind>" for anything else.
std::map<std::string, std::string> directoryContents(const std::string& path);

// Sets a file's modification time (a link's own, not its target's) seconds
// before what it is now: an old file, as a crash long ago would have left it.
void makeOlder(const std::string& path, long long seconds);

// Removes everything in a directory, keeping the directory.
void emptyDirectory(const std::string& path);

}  // namespace arrivo::test
