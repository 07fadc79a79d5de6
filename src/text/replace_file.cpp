#include "text/replace_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/failure.h"
#include "text/file_io.h"

namespace arrivo {

namespace {

std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the file that would really be written, even when
// the last link dangles (then that missing file is created).
std::string resolveLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      failWithErrno("cannot inspect " + path);
    }
    if (!S_ISLNK(info.st_mode)) return path;
    char target[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) failWithErrno("cannot read link " + path);
    std::string next(target, static_cast<std::size_t>(n));
    if (next.empty()) fail("empty symbolic link " + path);
    path = next[0] == '/' ? next : directoryOf(path) + "/" + next;
  }
  fail("too many levels of symbolic links in " + path);
}

mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The temporary file: removed again unless the rename went through.
struct TemporaryFile {
  std::string path;
  FileHandle handle;
  bool renamed = false;

  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!renamed && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

void replaceFileAtomically(const std::string& path, std::string_view content,
                           const std::vector<std::string>& protectedPaths) {
  if (path.empty()) fail("empty file name");
  checkInterrupt();
  std::string target = resolveLinks(path);
  if (!target.empty() && target.back() == '/') fail("not a file name: " + path);

  struct stat existing {};
  bool exists = ::stat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) failWithErrno("cannot inspect " + path);
  if (exists) {
    if (!S_ISREG(existing.st_mode)) fail("not a regular file: " + path);
    for (const auto& other : protectedPaths) {
      struct stat info {};
      if (::stat(other.c_str(), &info) == 0 && info.st_dev == existing.st_dev && info.st_ino == existing.st_ino)
        fail(path + " is the same file as " + other);
    }
    if (::access(target.c_str(), W_OK) != 0) failWithErrno("may not write " + path);
  }

  std::string directory = directoryOf(target);
  TemporaryFile temporary;
  std::string pattern = directory + "/." + baseNameOf(target) + ".XXXXXX";
  temporary.handle.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (temporary.handle.fd < 0) failWithErrno("cannot create a new file beside " + path);
  temporary.path = pattern;

  mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
  if (exists) {
    // Keep the owner the host expects; an ordinary user cannot give a file
    // away, and then the new file simply stays ours.
    if (::fchown(temporary.handle.fd, existing.st_uid, existing.st_gid) != 0) {
      (void)::fchown(temporary.handle.fd, static_cast<uid_t>(-1), existing.st_gid);
    }
  }
  if (::fchmod(temporary.handle.fd, mode) != 0) failWithErrno("cannot set the mode of " + temporary.path);

  writeAll(temporary.handle.fd, content, temporary.path);
  while (::fsync(temporary.handle.fd) != 0) {
    if (errno != EINTR) failWithErrno("cannot flush " + temporary.path);
    checkInterrupt();
  }
  closeChecked(temporary.handle, temporary.path);
  checkInterrupt();
  if (::rename(temporary.path.c_str(), target.c_str()) != 0) failWithErrno("cannot replace " + path);
  // The directory is not synced: should the system crash before it writes
  // the rename out, the old file is still there whole, which is all a
  // caller of the host BBS needs.
  temporary.renamed = true;
}

}  // namespace arrivo
