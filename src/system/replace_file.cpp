#include "system/replace_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "system/failure.h"
#include "system/file_io.h"
#include "system/signals.h"

namespace arrivo {

namespace {

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the file that would really be written, even when
// the last link dangles (then that missing file is created).
std::string resolveLinks(std::string path, const std::string& what) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      failWithErrno("cannot inspect " + what);
    }
    if (!S_ISLNK(info.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) failWithErrno("cannot read the symbolic link " + path);
    const std::string next(target, static_cast<std::size_t>(n));
    if (next.empty()) fail("the symbolic link " + path + " is empty");
    path = next[0] == '/' ? next : directoryOf(path) + "/" + next;
  }
  fail("too many levels of symbolic links in " + what);
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The named new file: removed again unless the rename took it.
struct NewName {
  std::string path;
  bool taken = false;

  explicit NewName(std::string name) : path(std::move(name)) {}
  NewName(const NewName&) = delete;
  NewName& operator=(const NewName&) = delete;
  ~NewName() {
    if (!taken) ::unlink(path.c_str());
  }
};

// Removes the name an earlier run may have left by a crash. Only ever a name
// of ours, and only the name: were it a link, what it leads to stays.
void removeLeftover(const std::string& name) {
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) failWithErrno("cannot remove the leftover " + name);
}

void giveOwnerAndMode(const FileHandle& file, const std::optional<FileInfo>& existing, const std::string& what) {
  if (existing) {
    // Keep the owner the host expects; an ordinary user cannot give a file
    // away, and may at most keep its group; else the new file stays ours.
    if (::fchown(file.fd, existing->owner, existing->group) != 0 &&
        ::fchown(file.fd, static_cast<uid_t>(-1), existing->group) != 0) {
      errno = 0;
    }
  }
  const mode_t mode = existing ? (existing->mode & 07777) : (0666 & ~currentUmask());
  if (::fchmod(file.fd, mode) != 0) failWithErrno("cannot set the permissions of the new " + what);
}

void writeInPlace(const std::string& target, std::string_view content, const std::string& what) {
  FileHandle file = openForWriting(target, what);
  emptyFile(file, what);
  writeAll(file, content, what);
  syncFile(file, what);
  closeChecked(file, what);
}

bool mayNotCreateIn(int error) { return error == EACCES || error == EPERM; }

// The name the new content takes just before it replaces path.
std::string temporaryNameFor(const std::string& path) {
  return directoryOf(path) + "/." + baseNameOf(path) + ".new";
}

}  // namespace

void replaceFileAtomically(const std::string& path, std::string_view content, const std::string& what,
                           const std::vector<ProtectedFile>& protectedFiles, InPlace inPlace) {
  if (path.empty()) fail("no file name is given for " + what);
  checkInterrupt();
  const std::string target = resolveLinks(path, what);
  if (target.back() == '/') fail(what + " is not a file name");

  const std::optional<FileInfo> existing = inspectPath(target, what);
  if (existing) {
    if (!isRegular(*existing)) fail(what + " is not a regular file");
    for (const ProtectedFile& other : protectedFiles) {
      const std::optional<FileInfo> info = inspectPath(other.path, other.what);
      if (info && sameFile(*info, *existing)) fail(what + " is the same file as " + other.what);
    }
    if (::access(target.c_str(), W_OK) != 0) failWithErrno("may not write " + what);
  }

  const std::string directory = directoryOf(target);
  NewName name(temporaryNameFor(target));
  FileHandle file(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  const bool unnamed = file.fd >= 0;
  if (!unnamed) {
    if (existing && mayNotCreateIn(errno) && inPlace == InPlace::allowedInAReadOnlyDirectory) {
      // A display directory that is the host's, with bulletins we may write.
      name.taken = true;
      writeInPlace(target, content, what);
      return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      failWithErrno("cannot create a new file for " + what);
    removeLeftover(name.path);
    file = FileHandle(::open(name.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
    if (file.fd < 0) failWithErrno("cannot create " + name.path + " for " + what);
  }

  giveOwnerAndMode(file, existing, what);
  writeAll(file, content, what);
  syncFile(file, what);
  if (unnamed) {
    // The name is given only now, so that a crash before this leaves nothing.
    removeLeftover(name.path);
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.path.c_str(), AT_SYMLINK_FOLLOW) != 0)
      failWithErrno("cannot name the new file for " + what);
  }
  closeChecked(file, what);
  checkInterrupt();
  if (::rename(name.path.c_str(), target.c_str()) != 0) failWithErrno("cannot replace " + what);
  // The directory is not synced: should the system crash before it writes
  // the rename out, the old file is still there whole, and the next run
  // removes the new name.
  name.taken = true;
}

}  // namespace arrivo
