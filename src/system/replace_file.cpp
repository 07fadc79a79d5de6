#include "system/replace_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/failure.h"
#include "system/os.h"
#include "system/retry.h"
#include "system/signals.h"

namespace arrivo {

namespace {

constexpr int kMostLinks = 40;  // as the kernel's own limit on a path
constexpr int kMostTemporaryNames = 1000;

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

std::string directoryLabel(const std::string& directory) {
  return directory == "." ? "the current directory" : "the directory " + directory;
}

std::string readLink(const PathTarget& at, const std::string& shown, const std::string& label) {
  char target[PATH_MAX];
  const ssize_t n =
      retrying(-1, 0, [&] { return os().readLinkAt(at.directory->fd, at.name.c_str(), target, sizeof target); });
  if (n < 0) failWithError("cannot read the symbolic link " + shown + " for " + label, errno);
  // A result that fills the buffer may have been cut.
  if (static_cast<std::size_t>(n) >= sizeof target) fail("the symbolic link " + shown + " is too long to follow");
  if (n == 0) fail("the symbolic link " + shown + " is empty");
  return std::string(target, static_cast<std::size_t>(n));
}

// One step: the directory of path opened, and what its last name is there.
// Nothing when the directory does not exist.
std::optional<PathTarget> lookAtLastName(const std::string& path, const std::string& label, DirectoryCache& cache) {
  PathTarget at;
  at.directoryPath = directoryOf(path);
  at.name = baseNameOf(path);
  if (at.name.empty()) fail(label + " is not a file name");
  auto known = cache.find(at.directoryPath);
  if (known == cache.end()) {
    Opened directory = tryOpen(kCurrentDirectory, at.directoryPath, O_PATH | O_DIRECTORY);
    if (directory.error == ENOENT || directory.error == ENOTDIR) return std::nullopt;
    if (directory.error != 0)
      failWithError("cannot open " + directoryLabel(at.directoryPath) + " for " + label, directory.error);
    const FileInfo info = fileInfoOf(directory.file, directoryLabel(at.directoryPath));
    known = cache.emplace(at.directoryPath,
                          std::make_pair(std::make_shared<const FileHandle>(std::move(directory.file)), info))
                .first;
  }
  at.directory = known->second.first;
  at.directoryInfo = known->second.second;
  at.file = lookUp(at.directory->fd, at.name, FinalLink::notFollowed, label);
  return at;
}

std::optional<PathTarget> resolve(std::string path, const std::string& label, DirectoryCache* given) {
  DirectoryCache own;
  DirectoryCache& cache = given != nullptr ? *given : own;
  // Up to kMostLinks links are followed, as the system itself does, and one
  // more look finds where the last of them leads.
  for (int depth = 0; depth <= kMostLinks; ++depth) {
    std::optional<PathTarget> at = lookAtLastName(path, label, cache);
    if (!at || !at->file || !isSymbolicLink(*at->file)) return at;
    const std::string next = readLink(*at, path, label);
    path = next[0] == '/' ? next : at->directoryPath + "/" + next;
  }
  fail("too many levels of symbolic links in " + label);
}

// ---- the new file and its name.

mode_t currentUmask() {
  // umask cannot fail; it is read by setting it, and set back at once.
  const mode_t mask = os().umask(0);
  (void)os().umask(mask);
  return mask;
}

std::string temporaryName(int count) {
  return std::string(kTemporaryPrefix) + std::to_string(os().getpid()) + "-" + std::to_string(count);
}

bool refusesNewFiles(int error) { return error == EACCES || error == EPERM; }

bool hasNoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// The new content's file: unnamed until it is complete, or named (ours) from
// the start where the file system cannot do otherwise. A named one that the
// rename did not take is removed.
struct NewFile {
  const PathTarget* target = nullptr;
  FileHandle handle;
  FileHandle lockHolder;  // the same open file, so that its lock outlasts the checked close
  std::string name;       // empty while unnamed, and once the rename took it

  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    // Unchecked: this runs on the way out of a failure, which is reported
    // already; a name left here is one of ours, which a later run removes.
    if (!name.empty()) (void)os().unlinkAt(target->directory->fd, name.c_str(), 0);
  }
};

// Marks the file as alive for as long as we hold it (see removeLeftovers),
// on a second descriptor of the same open file, which stays open until the
// rename has taken the name. Unchecked: where the file system has no locks,
// or no descriptor is left, a leftover cannot be told from a live temporary
// and is simply never removed.
void holdLock(NewFile& file) {
  (void)os().flock(file.handle.fd, LOCK_EX | LOCK_NB);
  file.lockHolder = FileHandle(os().fcntl(file.handle.fd, F_DUPFD_CLOEXEC, 3));
}

[[noreturn]] void failForNoFreeName(const NewFile& file, const std::string& label) {
  fail("cannot find a free temporary name for " + label + " in " + directoryLabel(file.target->directoryPath));
}

// A named temporary, created exclusively: an existing name, whoever's, is
// never taken over. 0 when made, else the errno that refused it.
int createNamed(NewFile& file, const std::string& label) {
  for (int count = 0; count < kMostTemporaryNames; ++count) {
    const std::string name = temporaryName(count);
    Opened opened = tryOpen(file.target->directory->fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (opened.error == EEXIST) continue;
    if (opened.error != 0) return opened.error;
    file.handle = std::move(opened.file);
    file.name = name;
    holdLock(file);
    // A leftover-remover that locked it between the create and our lock has
    // removed it: take the next name.
    if (fileInfoOf(file.handle, label).links == 0) {
      file.name.clear();
      continue;
    }
    return 0;
  }
  failForNoFreeName(file, label);
}

// 0 when made, else the errno that refused it.
int createNewFile(NewFile& file, const std::string& label) {
  Opened unnamed = tryOpen(file.target->directory->fd, ".", O_TMPFILE | O_WRONLY, 0600);
  if (unnamed.error == 0) {
    file.handle = std::move(unnamed.file);
    holdLock(file);
    return 0;
  }
  if (!hasNoUnnamedFiles(unnamed.error)) return unnamed.error;
  return createNamed(file, label);
}

// Gives the unnamed file a name of ours. False when the system offers no way
// to (no /proc): the caller writes the content again under a name.
bool nameUnnamed(NewFile& file, const std::string& label) {
  const std::string self = "/proc/self/fd/" + std::to_string(file.handle.fd);
  for (int count = 0; count < kMostTemporaryNames; ++count) {
    const std::string name = temporaryName(count);
    const int result = retrying(-1, 0, [&] {
      return os().linkAt(kCurrentDirectory, self.c_str(), file.target->directory->fd, name.c_str(), AT_SYMLINK_FOLLOW);
    });
    if (result == 0) {
      file.name = name;
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return false;
    failWithError("cannot name the new file for " + label, errno);
  }
  failForNoFreeName(file, label);
}

std::string ownerText(uid_t owner, gid_t group) { return std::to_string(owner) + ":" + std::to_string(group); }

std::string modeText(mode_t mode) {
  char text[8];
  const int n = std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return std::string(text, static_cast<std::size_t>(n));
}

bool keepsNoBits(int error) { return error == ENOSYS || error == EPERM || error == ENOTSUP || error == EOPNOTSUPP; }

// The old file's owner, group and permission bits for the new one, as far as
// the system lets us; a warning for each that is lost.
std::vector<std::string> giveOwnerAndMode(const NewFile& file, const std::optional<FileInfo>& old,
                                          const std::string& label) {
  const int fd = file.handle.fd;
  if (old) {
    // An ordinary user cannot give a file away, and may at most keep its
    // group; the warning below says what was lost.
    if (os().fchown(fd, old->owner, old->group) != 0) (void)os().fchown(fd, static_cast<uid_t>(-1), old->group);
  }
  const mode_t mode = old ? (old->mode & 07777) : (0666 & ~currentUmask());
  if (retrying(-1, 0, [&] { return os().fchmod(fd, mode); }) != 0 && !keepsNoBits(errno))
    failWithError("cannot set the permissions of the new file for " + label, errno);
  std::vector<std::string> warnings;
  if (!old) return warnings;
  const FileInfo now = fileInfoOf(file.handle, label);
  if (now.owner != old->owner || now.group != old->group)
    warnings.push_back(label + " was owned by " + ownerText(old->owner, old->group) + "; the new one is owned by " +
                       ownerText(now.owner, now.group));
  if ((now.mode & 07777) != (old->mode & 07777))
    warnings.push_back(label + " had the permissions " + modeText(old->mode) + "; the new one has " +
                       modeText(now.mode));
  return warnings;
}

// ---- leftovers.

// Removes the temporaries of ours that a crash left in the target's
// directory: a name of our form, a regular file that is none of the files we
// must keep, whose flock nobody holds (its process has ended). Every failure
// here only leaves a leftover where it was.
void removeLeftovers(const PathTarget& target, const std::vector<ResolvedFile>& protectedFiles) {
  std::vector<std::string> names;
  if (os().listDirectory(target.directory->fd, names) != 0) return;
  for (const std::string& name : names) {
    if (!isTemporaryName(name)) continue;
    Opened leftover = tryOpen(target.directory->fd, name, O_RDONLY | O_NOFOLLOW);
    if (leftover.error != 0) continue;
    PathTarget there;
    there.file = tryFileInfoOf(leftover.file);
    if (!there.file || !isRegular(*there.file)) continue;
    bool protectedOne = false;
    for (const ResolvedFile& kept : protectedFiles) {
      if (kept.target && sameTarget(there, *kept.target)) protectedOne = true;
    }
    if (protectedOne || os().flock(leftover.file.fd, LOCK_EX | LOCK_NB) != 0) continue;
    (void)os().unlinkAt(target.directory->fd, name.c_str(), 0);
  }
}

// ---- the steps of a replacement.

// The file as it stands, checked through a descriptor of its own that stays
// open for writing in place. Nothing when there is none.
std::optional<FileInfo> checkExisting(const PathTarget& target, const std::string& label,
                                      const std::vector<ResolvedFile>& protectedFiles, FileHandle& forWriting) {
  if (!target.file) return std::nullopt;
  if (!isRegular(*target.file)) fail(label + " is not a regular file");
  refuseProtected(target, label, protectedFiles);
  Opened opened = tryOpen(target.directory->fd, target.name, O_WRONLY | O_NOFOLLOW);
  if (opened.error == ENOENT) return std::nullopt;  // gone meanwhile: a new file then
  if (opened.error == ELOOP) fail(label + " was made a symbolic link while it was being replaced");
  if (opened.error != 0) failWithError("may not write " + label, opened.error);
  const FileInfo info = fileInfoOf(opened.file, label);
  if (!isRegular(info) || !sameFile(info, *target.file))
    fail(label + " was changed while it was being replaced");
  forWriting = std::move(opened.file);
  return info;
}

void writeInPlace(FileHandle& file, std::string_view content, const std::string& label) {
  emptyUnlessEmpty(file, label);
  writeAll(file, content, label);
  syncFile(file, label);
  closeChecked(file, label);
}

// The old file's owner and bits, then the content, synced; the warnings of
// giveOwnerAndMode.
std::vector<std::string> fillNewFile(const NewFile& file, std::string_view content, const std::optional<FileInfo>& old,
                                     const std::string& label) {
  std::vector<std::string> warnings = giveOwnerAndMode(file, old, label);
  writeAll(file.handle, content, label);
  syncFile(file.handle, label);
  return warnings;
}

// The content in a new file, complete and on the disk, under a name of ours.
// False when the directory refuses a new file (refusal then holds the errno).
bool writeNewFile(NewFile& file, std::string_view content, const std::optional<FileInfo>& old,
                  const std::string& label, std::vector<std::string>& warnings, int& refusal) {
  const int error = createNewFile(file, label);
  if (error != 0) {
    refusal = error;
    return false;
  }
  warnings = fillNewFile(file, content, old, label);
  if (file.name.empty() && !nameUnnamed(file, label)) {
    // No way to name an unnamed file here: the same again, named at once.
    file.handle = FileHandle{};
    const int namedError = createNamed(file, label);
    if (namedError != 0) failWithError("cannot create a new file for " + label, namedError);
    warnings = fillNewFile(file, content, old, label);
  }
  closeChecked(file.handle, label);
  return true;
}

void renameIntoPlace(NewFile& file, const Replacement& replacement) {
  checkSignals();
  const PathTarget& target = *file.target;
  const int dir = target.directory->fd;
  if (retrying(-1, 0, [&] { return os().renameAt(dir, file.name.c_str(), dir, target.name.c_str()); }) != 0)
    failWithError("cannot replace " + replacement.label, errno);
  file.name.clear();
  file.lockHolder = FileHandle{};
  // Bulletins are not synced here: should the system crash before it writes
  // the rename out, the old file is still there whole, and the next run
  // writes the bulletin again. A name that must survive is synced.
  if (!replacement.durableName) return;
  Opened readable = tryOpen(dir, ".", O_RDONLY | O_DIRECTORY);
  // A directory we may enter but not read cannot be opened to be synced; the
  // file system writes the rename out in its own time.
  if (readable.error != 0) return;
  syncFile(readable.file, directoryLabel(target.directoryPath));
  closeChecked(readable.file, directoryLabel(target.directoryPath));
}

}  // namespace

PathTarget followLinks(const std::string& path, const std::string& label, DirectoryCache* cache) {
  std::optional<PathTarget> target = resolve(path, label, cache);
  if (!target)
    failWithError("cannot open " + directoryLabel(directoryOf(path)) + " for " + label, ENOENT);
  return std::move(*target);
}

std::optional<PathTarget> whereLeads(const std::string& path, const std::string& label, DirectoryCache* cache) {
  if (path.empty()) return std::nullopt;
  return resolve(path, label, cache);
}

bool sameTarget(const PathTarget& a, const PathTarget& b) {
  if (a.file || b.file) return a.file && b.file && sameFile(*a.file, *b.file);
  return a.name == b.name && a.directory && b.directory && sameFile(a.directoryInfo, b.directoryInfo);
}

std::vector<ResolvedFile> resolveAll(const std::vector<ProtectedFile>& files, DirectoryCache* given) {
  DirectoryCache own;
  DirectoryCache& cache = given != nullptr ? *given : own;
  std::vector<ResolvedFile> resolved;
  resolved.reserve(files.size());
  for (const ProtectedFile& file : files) resolved.push_back({whereLeads(file.path, file.label, &cache), file.label});
  return resolved;
}

void refuseIfSame(const PathTarget& target, const std::string& label, const ResolvedFile& other) {
  if (other.target && sameTarget(target, *other.target)) fail(label + " is the same file as " + other.label);
}

void refuseProtected(const PathTarget& target, const std::string& label, const std::vector<ResolvedFile>& files) {
  for (const ResolvedFile& other : files) refuseIfSame(target, label, other);
}

bool isTemporaryName(std::string_view name) {
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  const std::string_view rest = name.substr(kTemporaryPrefix.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return false;
  }
  return true;
}

std::vector<std::string> replaceFileAtomically(const Replacement& replacement, std::string_view content) {
  const std::string& label = replacement.label;
  if (replacement.path.empty()) fail("no file name is given for " + label);
  checkSignals();
  DirectoryCache directories;
  const PathTarget target = followLinks(replacement.path, label, &directories);
  refuseKernelFileSystem(*target.directory, label);
  // Looked up now, as they stand at the moment of this write.
  const std::vector<ResolvedFile> protectedFiles = resolveAll(replacement.protectedFiles, &directories);
  FileHandle forWriting;
  const std::optional<FileInfo> old = checkExisting(target, label, protectedFiles, forWriting);
  if (!old) refuseProtected(target, label, protectedFiles);
  removeLeftovers(target, protectedFiles);

  NewFile file;
  file.target = &target;
  std::vector<std::string> warnings;
  int refusal = 0;
  if (writeNewFile(file, content, old, label, warnings, refusal)) {
    renameIntoPlace(file, replacement);
    return warnings;
  }
  if (old && refusesNewFiles(refusal) && replacement.inPlace == InPlace::allowedInAReadOnlyDirectory) {
    // A display directory that is the host's, with bulletins we may write.
    writeInPlace(forWriting, content, label);
    return warnings;
  }
  failWithError("cannot create a new file for " + label + " in " + directoryLabel(target.directoryPath), refusal);
}

}  // namespace arrivo
