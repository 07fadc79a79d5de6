/*
 * Gives a test a directory of its own and the helpers to fill it and look into it. ScratchDir
 * enters the directory it makes, so relative paths lead there until its destructor goes back and
 * deletes it. The current directory belongs to the whole process, so nested objects must go in
 * reverse order of their making. The helpers that write and read files throw std::runtime_error
 * when a call fails.
 */
#include "support/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace arrivo::test {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/arrivo-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
  // Must be taken before the change of directory, since the destructor returns to it.
  previous = std::filesystem::current_path().string();
  std::filesystem::current_path(path);
}

ScratchDir::~ScratchDir() {
  // A destructor must not throw, so each step takes the error code and the next one runs whatever
  // happened.
  std::error_code ignored;
  std::filesystem::current_path(previous, ignored);
  // Tests may leave read-only directories behind; open them up first.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, and so would permissions: without the second test a link could
    // change the mode of a directory outside the scratch one.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

// Whole files through their descriptors, without a stream's buffer: the fuzz
// targets write and read several files for every input.
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

// An existing file is emptied and keeps its mode. Empty content skips the loop and leaves an empty
// file.
void writeFile(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail("cannot write", path);
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // 0 counts as a failure too, since trying again might never get further.
    if (n <= 0) {
      ::close(fd);
      fail("cannot write", path);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems, network ones above all, report a failed write only at close.
  if (::close(fd) != 0) fail("cannot write", path);
}

void writeSparseFile(const std::string& path, long long length) {
  // Empties the file first, or its old bytes would stay at the start. truncate then extends it
  // with a hole that reads as zeros.
  writeFile(path, "");
  if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0) fail("cannot make a hole of", path);
}

std::string readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot read", path);
  std::string content;
  char block[65536];
  // Reads until read gives 0 and does not ask for the size, so a file that grows meanwhile is read
  // to its end.
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      fail("cannot read", path);
    }
    if (n == 0) break;
    content.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// lstat does not follow links, so a dangling link counts as existing. Any failure of the call
// gives false.
bool fileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> directoryNames(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) fail("cannot list", path);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    // The view is good only until the next readdir, so the name is copied into names.
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  // readdir gives names in no fixed order; sorting lets tests compare the result directly.
  std::sort(names.begin(), names.end());
  return names;
}

std::string listDirectory(const std::string& path) {
  std::string out;
  for (const auto& name : directoryNames(path)) out += (out.empty() ? "" : " ") + name;
  return out;
}

// Keys are relative paths such as "sub/a.txt", and each entry below path has one, so comparing two
// of these maps shows any file added, removed or changed between them.
std::map<std::string, std::string> directoryContents(const std::string& path) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(path); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), path).string();
    // Links come first because the tests below follow them: a link to a file would pass for the
    // file itself.
    if (it->is_symlink()) {
      files[name] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      files[name] = "directory";
    } else if (it->is_regular_file()) {
      files[name] = readFile(it->path().string());
    } else {
      // Only named, not opened: reading a fifo without a writer could block.
      files[name] = it->is_fifo() ? "<fifo>" : it->is_socket() ? "<socket>" : "<device>";
    }
  }
  return files;
}

// An existing directory throws as well, and so does a missing parent.
void makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make the directory " + path);
}

// Moves both times back and keeps the nanoseconds: with 60, a file of 12:00:30 becomes one of
// 11:59:30. A link is changed itself, not its target.
void makeOlder(const std::string& path, long long seconds) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("cannot look at " + path);
  timespec times[2] = {status.st_atim, status.st_mtim};
  times[0].tv_sec -= seconds;
  times[1].tv_sec -= seconds;
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot set the times of " + path);
}

void emptyDirectory(const std::string& path) {
  // The names are all collected before the first deletion, so no listing is open while entries
  // vanish.
  for (const std::string& name : directoryNames(path)) {
    const std::string entry = path + "/" + name;
    // unlink removes files and links; it refuses a directory, which remove_all then takes with its
    // contents.
    if (::unlink(entry.c_str()) != 0) std::filesystem::remove_all(entry);
  }
}

}  // namespace arrivo::test
