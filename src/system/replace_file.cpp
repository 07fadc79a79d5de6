#include "system/replace_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "system/directory_lock.h"
#include "system/failure.h"
#include "system/os.h"
#include "system/posix.h"
#include "system/retry.h"
#include "system/signals.h"

namespace arrivo {

namespace {

constexpr int kMostLinks = 40;  // as the kernel's own limit on a path
// Random names all but never meet; a directory that keeps refusing them is
// refusing something else.
constexpr int kMostTemporaryNames = 100;
// How often an in-place write opens the file again when another writer has
// renamed a new one over it meanwhile.
constexpr int kMostReopenings = 10;
// Whether a program that holds a file open can keep it from being renamed
// over (EBUSY), as on Windows; on a POSIX system a rename never waits for
// readers, and EBUSY means a mount point.
#if defined(_WIN32)
constexpr bool kHeldOpenRefusesRenames = true;
#else
constexpr bool kHeldOpenRefusesRenames = false;
#endif

// ---- following a path.

std::string readLink(const PathTarget& at, const std::string& shown, const std::string& label) {
  char target[PATH_MAX];
  const ssize_t n = retrying(
      -1, 0, [&] { return os().readLinkAt(at.directory.handle->fd, at.name.c_str(), target, sizeof target); });
  if (n < 0) failWithError("cannot read the symbolic link " + shown + " for " + label, errno);
  // A result that fills the buffer may have been cut.
  if (static_cast<std::size_t>(n) >= sizeof target) fail("the symbolic link " + shown + " is too long to follow");
  if (n == 0) fail("the symbolic link " + shown + " is empty");
  return std::string(target, static_cast<std::size_t>(n));
}

// The directory that relative leads to from the directory from (the current
// one where from is null), known by shown; nothing where it does not exist.
std::optional<Directory> directoryAt(const Directory* from, const std::string& relative, const std::string& shown,
                                     const std::string& label, Directories& directories, int& missing) {
  const auto known = directories.byPath.find(shown);
  if (known != directories.byPath.end()) return known->second;
  Opened opened = tryOpen(from != nullptr ? from->handle->fd : kCurrentDirectory, relative, O_PATH | O_DIRECTORY);
  if (opened.error == ENOENT || opened.error == ENOTDIR) {
    missing = opened.error;
    return std::nullopt;
  }
  if (opened.error != 0) failWithError("cannot open " + directoryLabel(shown) + " for " + label, opened.error);
  const FileInfo info = fileInfoOf(opened.file, directoryLabel(shown));
  Directory directory{shown, std::make_shared<const FileHandle>(std::move(opened.file)), info};
  directories.byPath.emplace(shown, directory);
  return directory;
}

// Where a path leads, or the directory on the way that is not there.
struct Resolution {
  std::optional<PathTarget> target;
  std::string missingDirectory;  // as the path and its links give it
  int missingError = 0;          // ENOENT, or ENOTDIR for a file on the way
  std::string throughLink;       // the link that led there, if one did
};

Resolution resolve(const std::string& path, const std::string& label, Directories& directories) {
  // Each link is followed from the directory that holds it, as the kernel
  // does: a chain of relative links never becomes one long path to open.
  std::optional<Directory> from;
  std::string relative = path;
  std::string shown = path;
  std::string throughLink;
  for (int depth = 0; depth <= kMostLinks; ++depth) {
    const SplitPath here = splitPath(relative);
    const std::string& name = here.name;
    if (name.empty()) fail(label + " is not a file name");
    const std::string shownDirectory = splitPath(shown).directory;
    int missing = 0;
    std::optional<Directory> directory =
        directoryAt(from ? &*from : nullptr, here.directory, shownDirectory, label, directories, missing);
    if (!directory) return {std::nullopt, shownDirectory, missing, throughLink};
    PathTarget at{*directory, name, lookUp(directory->handle->fd, name, FinalLink::notFollowed, label)};
    if (!at.file || !isSymbolicLink(*at.file)) return {std::move(at), "", 0, ""};
    const std::string text = readLink(at, shown, label);
    throughLink = shown;
    relative = text;
    if (isAbsolutePath(text)) {
      from.reset();
      shown = text;
    } else {
      from = std::move(*directory);
      shown = joinPath(from->path, text);
    }
  }
  fail("too many levels of symbolic links in " + label);
}

// ---- the names of our temporaries.

std::string randomHex(const std::string& label) {
  unsigned char bytes[8];
  ssize_t n = retrying(-1, 0, [&] { return os().getrandom(bytes, sizeof bytes, 0); });
  if (n != static_cast<ssize_t>(sizeof bytes)) {
    // A system without getrandom, or a container that forbids it, still
    // has the random device.
    const int error = n < 0 ? errno : EIO;
    Opened device = tryOpen(kCurrentDirectory, "/dev/urandom", O_RDONLY);
    n = device.error == 0 ? static_cast<ssize_t>(readSome(device.file, reinterpret_cast<char*>(bytes), sizeof bytes,
                                                          "the random device /dev/urandom"))
                          : -1;
    if (n != static_cast<ssize_t>(sizeof bytes))
      failWithError("cannot draw a random temporary name for " + label, error);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string temporaryName(const std::string& label) {
  return std::string(kTemporaryPrefix) + std::to_string(os().getpid()) + "-" + randomHex(label);
}

// ---- the old file.

struct ExtendedAttribute {
  std::string name;
  std::string value;
};

// What a new file takes over from the one it replaces.
struct OldFile {
  FileInfo info;
  std::vector<ExtendedAttribute> attributes;
  std::vector<std::string> warnings;  // what could not be read of it
};

bool keepsNoAttributes(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

// A list or a value of the file's extended attributes: its size asked, then
// read; asked again if it grew meanwhile. -1 with errno on failure.
template <typename Read>
ssize_t readGrowing(std::string& into, Read read) {
  for (;;) {
    const ssize_t size = retrying(-1, 0, [&] { return read(nullptr, 0); });
    if (size <= 0) return size;
    into.resize(static_cast<std::size_t>(size));
    const ssize_t n = retrying(-1, 0, [&] { return read(into.data(), into.size()); });
    if (n >= 0) {
      into.resize(static_cast<std::size_t>(n));
      return n;
    }
    if (errno != ERANGE) return n;
  }
}

void readAttributes(const FileHandle& file, const std::string& label, OldFile& old) {
  std::string names;
  if (readGrowing(names, [&](char* buffer, std::size_t size) { return os().flistxattr(file.fd, buffer, size); }) < 0) {
    if (!keepsNoAttributes(errno))
      old.warnings.push_back("the extended attributes of " + label + " cannot be read (" + errorText(errno) +
                             "); the new one has none of them");
    return;
  }
  for (std::size_t start = 0; start < names.size();) {
    const std::string name = names.c_str() + start;
    start += name.size() + 1;
    ExtendedAttribute attribute{name, ""};
    if (readGrowing(attribute.value, [&](char* buffer, std::size_t size) {
          return os().fgetxattr(file.fd, name.c_str(), buffer, size);
        }) >= 0) {
      old.attributes.push_back(std::move(attribute));
    } else if (errno != ENODATA) {  // ENODATA: removed meanwhile
      old.warnings.push_back(label + " has the extended attribute " + name + ", which cannot be read (" +
                             errorText(errno) + "); the new one has none");
    }
  }
}

// The file at the target's name, if any, looked at through a descriptor of
// its own: a regular file that we may write, none of the protected files.
// The descriptor is closed before anything else happens: a share that sees
// an open file renamed over keeps it under a hidden name and deletes it
// when it is closed.
std::optional<OldFile> examineOld(const PathTarget& target, const std::string& label,
                                  const std::vector<ResolvedFile>& protectedFiles) {
  if (!target.file) return std::nullopt;
  if (!isRegular(*target.file)) fail(label + " is not a regular file");
  Opened opened = tryOpen(target.directory.handle->fd, target.name, O_WRONLY | O_NOFOLLOW);
  if (opened.error == ENOENT) return std::nullopt;  // gone meanwhile: a new file then
  if (opened.error == ELOOP) fail(label + " was made a symbolic link while it was being replaced");
  if (opened.error != 0) failWithError("may not write " + label, opened.error);
  OldFile old{fileInfoOf(opened.file, label), {}, {}};
  // What is open now is what is there now, whoever put it there since the
  // look: another node's new bulletin is as good an old file as any.
  if (!isRegular(old.info)) fail(label + " is not a regular file");
  for (const ResolvedFile& other : protectedFiles) refuseIfHeldIsSame(old.info, label, other);
  readAttributes(opened.file, label, old);
  return old;
}

// ---- the new file.

// A new file in the target's directory: unnamed while it is written, or
// under a temporary name of ours. A name that the rename did not take is
// removed: it is ours alone.
struct NewFile {
  const Directory& directory;
  FileHandle handle;
  std::string name;  // empty while unnamed, and once the rename took it

  explicit NewFile(const Directory& in) : directory(in) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    // Unchecked: this runs on the way out of a failure, which is reported
    // already.
    if (!name.empty()) (void)os().unlinkAt(directory.handle->fd, name.c_str(), 0);
  }
};

mode_t currentUmask() {
  // umask cannot fail; it is read by setting it, and set back at once.
  const mode_t mask = os().umask(0);
  (void)os().umask(mask);
  return mask;
}

// The bits the new file must have: the old file's, or what an ordinary new
// file gets.
mode_t wantedMode(const std::optional<OldFile>& old) { return old ? old->info.mode & 07777 : 0666 & ~currentUmask(); }

// Opens a new file with the permission bits wanted from the start (the
// umask is set aside for the open), so that a file system that later
// refuses to change them never leaves the file narrower than it should be.
// The special bits wait for fchmod: the first write of an ordinary user
// would clear them. The errno when refused.
int openNew(NewFile& file, const std::string& name, int flags, mode_t wanted) {
  const mode_t mask = os().umask(0);
  Opened opened = tryOpen(file.directory.handle->fd, name, flags, wanted & 0777);
  (void)os().umask(mask);
  if (opened.error == 0) file.handle = std::move(opened.file);
  return opened.error;
}

bool refusesNewFiles(int error) { return error == EACCES || error == EPERM; }

bool hasNoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

[[noreturn]] void failForNoFreeName(const NewFile& file, const std::string& label) {
  fail("cannot find a free temporary name for " + label + " in " + directoryLabel(file.directory.path));
}

// A named temporary, created exclusively: an existing name, whoever's, is
// never taken over. 0 when made, else the errno that refused it.
int createNamed(NewFile& file, mode_t wanted, const std::string& label) {
  for (int tries = 0; tries < kMostTemporaryNames; ++tries) {
    const std::string name = temporaryName(label);
    const int error = openNew(file, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, wanted);
    if (error == EEXIST) continue;
    if (error == 0) file.name = name;
    return error;
  }
  failForNoFreeName(file, label);
}

// Gives the unnamed file a name of ours. False when the system offers no way
// to (no /proc): the caller writes the content again under a name.
bool nameUnnamed(NewFile& file, const std::string& label) {
  const std::string self = "/proc/self/fd/" + std::to_string(file.handle.fd);
  for (int tries = 0; tries < kMostTemporaryNames; ++tries) {
    const std::string name = temporaryName(label);
    const int result = retrying(-1, 0, [&] {
      return os().linkAt(kCurrentDirectory, self.c_str(), file.directory.handle->fd, name.c_str(), AT_SYMLINK_FOLLOW);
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

// The old file's extended attributes (its ACL among them) for the new one;
// a warning for each the system would not give it.
void giveAttributes(const FileHandle& file, const OldFile& old, const std::string& label,
                    std::vector<std::string>& warnings) {
  for (const ExtendedAttribute& attribute : old.attributes) {
    if (retrying(-1, 0, [&] {
          return os().fsetxattr(file.fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0);
        }) == 0)
      continue;
    const int error = errno;
    // One the system gives every new file (a security label) may be there
    // already, as it was.
    std::string now;
    if (readGrowing(now, [&](char* buffer, std::size_t size) {
          return os().fgetxattr(file.fd, attribute.name.c_str(), buffer, size);
        }) >= 0 &&
        now == attribute.value)
      continue;
    warnings.push_back(label + " had the extended attribute " + attribute.name + "; the new one could not be given it (" +
                       errorText(error) + ")");
  }
}

// The old file's owner, group, extended attributes and permission bits for
// the new one, as far as the system lets us; a warning for each that is
// lost.
void giveWhatTheOldFileHad(const NewFile& file, const std::optional<OldFile>& old, mode_t wanted,
                           const std::string& label, std::vector<std::string>& warnings) {
  const int fd = file.handle.fd;
  if (old) {
    // An ordinary user cannot give a file away, and may at most keep its
    // group; the warning below says what was lost.
    if (os().fchown(fd, old->info.owner, old->info.group) != 0)
      (void)os().fchown(fd, static_cast<uid_t>(-1), old->info.group);
    giveAttributes(file.handle, *old, label, warnings);
  }
  FileInfo now = fileInfoOf(file.handle, label);
  if ((now.mode & 07777) != wanted) {
    if (retrying(-1, 0, [&] { return os().fchmod(fd, wanted); }) != 0 && !keepsNoBits(errno))
      failWithError("cannot set the permissions of the new file for " + label, errno);
    now = fileInfoOf(file.handle, label);
  }
  if (old && (now.owner != old->info.owner || now.group != old->info.group))
    warnings.push_back(label + " was owned by " + ownerText(old->info.owner, old->info.group) +
                       "; the new one is owned by " + ownerText(now.owner, now.group));
  if ((now.mode & 07777) == wanted) return;
  if (old) {
    warnings.push_back(label + " had the permissions " + modeText(wanted) + "; the new one has " + modeText(now.mode));
  } else {
    warnings.push_back(label + " is new, with the permissions " + modeText(now.mode) + "; " + modeText(wanted) +
                       " could not be set");
  }
}

// What the new file takes from the old one, then the content, synced.
std::vector<std::string> fillNewFile(const NewFile& file, std::string_view content, const std::optional<OldFile>& old,
                                     mode_t wanted, const std::string& label) {
  std::vector<std::string> warnings = old ? old->warnings : std::vector<std::string>{};
  giveWhatTheOldFileHad(file, old, wanted, label, warnings);
  writeAll(file.handle, content, label);
  syncFile(file.handle, label);
  return warnings;
}

// ---- leftovers.

// Removes the temporaries of ours that a crash left in the directory: a name
// of our form, a regular file that is none of the files we must keep, older
// than kLeftoverAge by the clock of the file system, read from our own new
// file there (now). A younger one may be a live writer's, on this machine
// or another, and is left alone. Every failure here only leaves a leftover
// where it was; without leave to list the directory, none is found.
void removeLeftovers(const Directory& directory, std::int64_t now, const std::string& ours,
                     const std::vector<ResolvedFile>& protectedFiles) {
  constexpr std::int64_t kAge = std::chrono::duration_cast<std::chrono::nanoseconds>(kLeftoverAge).count();
  std::vector<std::string> names;
  if (os().listDirectory(directory.handle->fd, names) != 0) return;
  for (const std::string& name : names) {
    if (!isTemporaryName(name) || name == ours) continue;
    const std::optional<FileInfo> leftover = tryLookUp(directory.handle->fd, name, FinalLink::notFollowed);
    if (!leftover || !isRegular(*leftover) || now - leftover->modifiedNs < kAge) continue;
    bool kept = false;
    for (const ResolvedFile& other : protectedFiles) {
      if (other.target && other.target->file && sameFile(*leftover, *other.target->file)) kept = true;
    }
    if (!kept) (void)os().unlinkAt(directory.handle->fd, name.c_str(), 0);
  }
}

// ---- the steps of a replacement.

struct Job {
  const Replacement& replacement;
  std::string_view content;
  PathTarget target;  // its file: as last looked at
  std::vector<ResolvedFile> protectedFiles;
  std::optional<OldFile> old;
};

// What a way of writing a whole new file came to.
struct Attempt {
  enum Outcome { published, unsupported, refused } outcome = published;
  int error = 0;     // for refused: the errno
  std::string why;   // for a refused rename: what refused it
  std::vector<std::string> warnings;
};
Attempt unsupported() { return {Attempt::unsupported, 0, "", {}}; }

// Another writer may have replaced the target since it was looked at: what
// is there now is checked as the old file was, and the rename goes over it.
void lookAgainBeforeRename(Job& job) {
  const std::string& label = job.replacement.label;
  PathTarget now = job.target;
  now.file = lookUp(now.directory.handle->fd, now.name, FinalLink::notFollowed, label);
  const bool same = now.file && job.target.file ? sameFile(*now.file, *job.target.file) : !now.file && !job.target.file;
  if (same) return;
  if (now.file && isSymbolicLink(*now.file)) fail(label + " was made a symbolic link while it was being replaced");
  if (now.file && !isRegular(*now.file)) fail(label + " is not a regular file");
  for (const ResolvedFile& other : job.protectedFiles) refuseIfSame(now, label, other);
  job.target = std::move(now);
}

bool isSticky(const Directory& directory) { return (directory.info.mode & S_ISVTX) != 0; }

std::vector<std::string> syncDirectory(const Directory& directory, const std::string& label) {
  const std::string what = directoryLabel(directory.path);
  Opened readable = tryOpen(directory.handle->fd, ".", O_RDONLY | O_DIRECTORY);
  int error = readable.error;
  if (error == 0 && retrying(-1, 0, [&] { return os().fsync(readable.file.fd); }) != 0) error = errno;
  const int fd = std::exchange(readable.file.fd, -1);
  if (fd >= 0 && os().close(fd) != 0 && errno != EINTR && error == 0) error = errno;
  if (error == 0) return {};
  return {label + " is written, but " + what + " could not be flushed to the disk (" + errorText(error) +
          "): a power cut soon after may bring the old one back"};
}

// The new file, complete and closed, renamed over the target.
Attempt publish(NewFile& file, Job& job, std::vector<std::string> warnings) {
  const std::string& label = job.replacement.label;
  const Directory& directory = file.directory;
  const int dir = directory.handle->fd;
  const FileInfo ours = fileInfoOf(file.handle, label);
  closeChecked(file.handle, label);
  removeLeftovers(directory, ours.modifiedNs, file.name, job.protectedFiles);
  lookAgainBeforeRename(job);
  // The name is ours alone and keeps our file alive: still our file, or a
  // failure, never another's published in its place.
  const std::optional<FileInfo> named = lookUp(dir, file.name, FinalLink::notFollowed, label);
  if (!named || !sameFile(*named, ours))
    fail("the new file for " + label + " was taken away before it could be put in place");
  checkSignals();
  if (retrying(-1, 0, [&] { return os().renameAt(dir, file.name.c_str(), dir, job.target.name.c_str()); }) != 0) {
    const int error = errno;
    // On Windows a reader that has the target open may keep it from being
    // replaced, which the rename has waited out for a while; written in
    // place instead, the file would change under that reader's eyes.
    if (kHeldOpenRefusesRenames && error == EBUSY)
      fail("cannot replace " + label + ": another program has it open and lets no one replace it; it was left as it " +
           "was");
    if (error == EBUSY)
      return {Attempt::refused, error, label + " is a mount point (a file mounted over its name)", {}};
    if ((error == EPERM || error == EACCES) && isSticky(directory))
      return {Attempt::refused, error,
              directoryLabel(directory.path) + " is sticky, and only the owner of " + label + " may replace it", {}};
    failWithError("cannot replace " + label, error);
  }
  file.name.clear();
  if (job.old && job.old->info.links > 1)
    warnings.push_back(label + " had " + std::to_string(job.old->info.links) +
                       " names (hard links): the others still show the old file; make them symbolic links to it");
  // Bulletins are not synced here: should the system crash before it writes
  // the rename out, the old file is still there whole, and the next run
  // writes the bulletin again. A name that must survive is synced.
  if (job.replacement.durableName) {
    for (std::string& warning : syncDirectory(directory, label)) warnings.push_back(std::move(warning));
  }
  return {Attempt::published, 0, "", std::move(warnings)};
}

// The refusal of a directory that gives us no new file.
Attempt refusedOrFailed(int error, const Job& job) {
  if (refusesNewFiles(error)) return {Attempt::refused, error, "", {}};
  failWithError("cannot create a new file for " + job.replacement.label + " in " +
                    directoryLabel(job.target.directory.path),
                error);
}

// The first way: a new file that has no name until it is complete, so that
// a crash before then leaves nothing.
Attempt writeThroughUnnamedFile(Job& job) {
  const std::string& label = job.replacement.label;
  NewFile file(job.target.directory);
  const mode_t wanted = wantedMode(job.old);
  const int error = openNew(file, ".", O_TMPFILE | O_WRONLY, wanted);
  if (error != 0) return hasNoUnnamedFiles(error) ? unsupported() : refusedOrFailed(error, job);
  std::vector<std::string> warnings = fillNewFile(file, job.content, job.old, wanted, label);
  if (!nameUnnamed(file, label)) return unsupported();
  return publish(file, job, std::move(warnings));
}

// The second way, where the file system has no unnamed files or no way to
// name one: a new file under a temporary name of ours from the start.
Attempt writeThroughNamedFile(Job& job) {
  const std::string& label = job.replacement.label;
  NewFile file(job.target.directory);
  const mode_t wanted = wantedMode(job.old);
  const int error = createNamed(file, wanted, label);
  if (error != 0) return refusedOrFailed(error, job);
  std::vector<std::string> warnings = fillNewFile(file, job.content, job.old, wanted, label);
  return publish(file, job, std::move(warnings));
}

// The third way, where no whole new file can be put in place: the old file
// written in place, through the descriptor it is checked on, under a lock
// that other writers in place wait for. A writer that renamed a new file
// over it meanwhile has left this one without a name: then the new one is
// taken.
std::vector<std::string> writeInPlace(const Job& job) {
  const std::string& label = job.replacement.label;
  const int dir = job.target.directory.handle->fd;
  std::vector<std::string> warnings;
  for (int tries = 0;; ++tries) {
    Opened opened = tryOpen(dir, job.target.name, O_WRONLY | O_NOFOLLOW);
    if (opened.error == ELOOP) fail(label + " was made a symbolic link while it was being replaced");
    if (opened.error != 0) failWithError("may not write " + label, opened.error);
    const FileInfo info = fileInfoOf(opened.file, label);
    if (!isRegular(info)) fail(label + " is not a regular file");
    for (const ResolvedFile& other : job.protectedFiles) refuseIfHeldIsSame(info, label, other);
    const LockWait lock = waitForLock(opened.file, kInPlacePatience);
    if (lock.outcome == LockWait::stillHeld)
      fail("another writer has held " + label + " for " + std::to_string(kInPlacePatience.count()) +
           " s; it was left as it was");
    const std::optional<FileInfo> named = lookUp(dir, job.target.name, FinalLink::notFollowed, label);
    if ((!named || !sameFile(*named, info)) && tries < kMostReopenings) continue;
    if (lock.outcome == LockWait::unsupported)
      warnings.push_back("cannot lock " + label + " (" + errorText(lock.error) +
                         "); another node that writes it in place at the same moment may mix its lines with ours");
    emptyUnlessEmpty(opened.file, label);
    writeAll(opened.file, job.content, label);
    syncFile(opened.file, label);
    closeChecked(opened.file, label);
    return warnings;
  }
}

}  // namespace

PathTarget followLinks(const std::string& path, const std::string& label, Directories& directories) {
  Resolution resolution = resolve(path, label, directories);
  if (resolution.target) return std::move(*resolution.target);
  const std::string where =
      resolution.throughLink.empty() ? "" : ", where the symbolic link " + resolution.throughLink + " leads,";
  failWithError("cannot open " + directoryLabel(resolution.missingDirectory) + where + " for " + label,
                resolution.missingError);
}

std::optional<PathTarget> whereLeads(const std::string& path, const std::string& label, Directories& directories) {
  if (path.empty()) return std::nullopt;
  return resolve(path, label, directories).target;
}

bool sameTarget(const PathTarget& a, const PathTarget& b) {
  if (a.file || b.file) return a.file && b.file && sameFile(*a.file, *b.file);
  return a.name == b.name && sameFile(a.directory.info, b.directory.info);
}

std::vector<ResolvedFile> resolveAll(const std::vector<ProtectedFile>& files, Directories& directories) {
  std::vector<ResolvedFile> resolved;
  resolved.reserve(files.size());
  for (const ProtectedFile& file : files) resolved.push_back({file, whereLeads(file.path, file.label, directories)});
  return resolved;
}

void refuseIfSame(const PathTarget& target, const std::string& label, const ResolvedFile& other) {
  if (!other.target || !sameTarget(target, *other.target)) return;
  // Both looked at again: the target's name in its directory, held open
  // all along, and the other's path from the start.
  PathTarget targetNow = target;
  targetNow.file = lookUp(target.directory.handle->fd, target.name, FinalLink::notFollowed, label);
  Directories fresh;
  const std::optional<PathTarget> otherNow = whereLeads(other.file.path, other.file.label, fresh);
  if (otherNow && sameTarget(targetNow, *otherNow)) fail(label + " is the same file as " + other.file.label);
}

void refuseIfHeldIsSame(const FileInfo& held, const std::string& label, const ResolvedFile& other) {
  if (!other.target || !other.target->file || !sameFile(held, *other.target->file)) return;
  Directories fresh;
  const std::optional<PathTarget> otherNow = whereLeads(other.file.path, other.file.label, fresh);
  if (otherNow && otherNow->file && sameFile(held, *otherNow->file))
    fail(label + " is the same file as " + other.file.label);
}

bool isTemporaryName(std::string_view name) {
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  const std::string_view rest = name.substr(kTemporaryPrefix.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    const bool digit = c >= '0' && c <= '9';
    const bool hex = digit || (c >= 'a' && c <= 'f');
    if (i != dash && !(i < dash ? digit : hex)) return false;
  }
  return true;
}

std::vector<std::string> replaceFileAtomically(const Replacement& replacement, std::string_view content) {
  const std::string& label = replacement.label;
  if (replacement.path.empty()) fail("no file name is given for " + label);
  checkSignals();
  Directories directories;
  Job job{replacement, content, followLinks(replacement.path, label, directories), {}, {}};
  refuseKernelFileSystem(*job.target.directory.handle, label);
  // Looked up now, as they stand at the moment of this write.
  job.protectedFiles = resolveAll(replacement.protectedFiles, directories);
  job.old = examineOld(job.target, label, job.protectedFiles);
  if (job.old) {
    job.target.file = job.old->info;
  } else {
    job.target.file.reset();
    for (const ResolvedFile& other : job.protectedFiles) refuseIfSame(job.target, label, other);
  }

  Attempt attempt = writeThroughUnnamedFile(job);
  if (attempt.outcome == Attempt::unsupported) attempt = writeThroughNamedFile(job);
  if (attempt.outcome == Attempt::published) return attempt.warnings;
  if (job.old && replacement.inPlace == InPlace::allowed) return writeInPlace(job);
  if (attempt.why.empty())
    failWithError("cannot create a new file for " + label + " in " + directoryLabel(job.target.directory.path),
                  attempt.error);
  fail("cannot replace " + label + ": " + errorText(attempt.error) + "; " + attempt.why +
       (replacement.inPlace == InPlace::refused ? ", and it is only ever replaced whole" : ""));
}

}  // namespace arrivo
