#include "system/file_io.h"

#include <array>
#include <cerrno>

#include "system/failure.h"
#include "system/os.h"
#include "system/posix.h"
#include "system/retry.h"
#include "system/signals.h"

namespace arrivo {

namespace {

// The file systems whose files are the kernel's own interfaces, by the type
// that statfs gives.
struct KernelFileSystem {
  unsigned long type;
  const char* name;
};
constexpr std::array<KernelFileSystem, 17> kKernelFileSystems = {{
    {0x9fa0, "proc"},
    {0x62656572, "sysfs"},
    {0x64626720, "debugfs"},
    {0x74726163, "tracefs"},
    {0x73636673, "securityfs"},
    {0x27e0eb, "cgroup"},
    {0x63677270, "cgroup2"},
    {0xcafe4a11, "bpf"},
    {0x6165676c, "pstore"},
    {0xde5e81e4, "efivarfs"},
    {0x62656570, "configfs"},
    {0xf97cff8c, "selinuxfs"},
    {0x43415d53, "smackfs"},
    {0x42494e4d, "binfmt_misc"},
    {0x65735543, "fusectl"},
    {0x1cd1, "devpts"},
    {0x19800202, "mqueue"},
}};

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) (void)os().close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  // Unchecked: a handle closed here was never written, or its writing has
  // failed already, and closeChecked is how a written file is closed.
  if (fd >= 0) (void)os().close(fd);
}

bool isRegular(const FileInfo& info) { return S_ISREG(info.mode); }
bool isSymbolicLink(const FileInfo& info) { return S_ISLNK(info.mode); }
bool isDirectory(const FileInfo& info) { return S_ISDIR(info.mode); }

bool sameFile(const FileInfo& a, const FileInfo& b) { return a.device == b.device && a.inode == b.inode; }

std::string directoryLabel(const std::string& path) {
  return path == "." ? "the current directory" : "the directory " + path;
}

#if defined(_WIN32)
namespace {
constexpr const char* kSeparators = "/\\";
constexpr char kSeparator = '\\';
// The drive before a path's names ("C:"), or nothing.
std::size_t drivePart(const std::string& path) { return path.size() >= 2 && path[1] == ':' ? 2 : 0; }
}  // namespace

bool isAbsolutePath(const std::string& path) {
  return drivePart(path) != 0 || (!path.empty() && (path[0] == '/' || path[0] == '\\'));
}
#else
namespace {
constexpr const char* kSeparators = "/";
constexpr char kSeparator = '/';
std::size_t drivePart(const std::string& /*path*/) { return 0; }
}  // namespace

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }
#endif

SplitPath splitPath(const std::string& path) {
  const std::size_t drive = drivePart(path);
  const std::size_t separator = path.find_last_of(kSeparators);
  if (separator == std::string::npos || separator < drive)
    return {drive == 0 ? std::string(".") : path.substr(0, drive), path.substr(drive)};
  // A root keeps its separator: "/" and "C:\\" are roots, "C:" is not.
  if (separator == drive) return {path.substr(0, drive + 1), path.substr(drive + 1)};
  return {path.substr(0, separator), path.substr(separator + 1)};
}

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory == ".") return name;
  const bool driveAlone = drivePart(directory) != 0 && drivePart(directory) == directory.size();
  if (driveAlone || (!directory.empty() && std::string_view(kSeparators).find(directory.back()) != std::string_view::npos))
    return directory + name;
  return directory + kSeparator + name;
}

std::optional<FileInfo> tryFileInfoOf(const FileHandle& file) {
  FileInfo info;
  if (retrying(-1, 0, [&] { return os().fstat(file.fd, &info); }) != 0) return std::nullopt;
  return info;
}

FileInfo fileInfoOf(const FileHandle& file, const std::string& label) {
  const std::optional<FileInfo> info = tryFileInfoOf(file);
  if (!info) failWithError("cannot look at " + label, errno);
  return *info;
}

std::optional<FileInfo> lookUp(int dir, const std::string& path, FinalLink finalLink, const std::string& label) {
  FileInfo info;
  const int flags = finalLink == FinalLink::notFollowed ? AT_SYMLINK_NOFOLLOW : 0;
  if (retrying(-1, 0, [&] { return os().statAt(dir, path.c_str(), &info, flags); }) == 0) return info;
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  failWithError("cannot look at " + label, errno);
}

std::optional<FileInfo> tryLookUp(int dir, const std::string& path, FinalLink finalLink) {
  FileInfo info;
  const int flags = finalLink == FinalLink::notFollowed ? AT_SYMLINK_NOFOLLOW : 0;
  if (retrying(-1, 0, [&] { return os().statAt(dir, path.c_str(), &info, flags); }) != 0) return std::nullopt;
  return info;
}

Opened tryOpen(int dir, const std::string& path, int flags, mode_t mode) {
  flags |= O_CLOEXEC | O_NOCTTY;
  if ((flags & O_PATH) == 0) flags |= O_NONBLOCK;
  Opened opened;
  const int fd = retrying(-1, 0, [&] { return os().openAt(dir, path.c_str(), flags, mode); });
  if (fd < 0) {
    opened.error = errno;
  } else {
    opened.file = FileHandle(fd);
  }
  return opened;
}

bool Opened::missing() const { return error == ENOENT || error == ENOTDIR; }

bool Opened::aLink() const { return error == ELOOP; }

namespace {

int readingFlags(FinalLink finalLink) { return O_RDONLY | (finalLink == FinalLink::notFollowed ? O_NOFOLLOW : 0); }

}  // namespace

Opened tryOpenToRead(int dir, const std::string& path, FinalLink finalLink) {
  return tryOpen(dir, path, readingFlags(finalLink));
}

FileHandle openToRead(int dir, const std::string& path, const std::string& label, FinalLink finalLink) {
  return openOrFail(dir, path, readingFlags(finalLink), label);
}

Opened tryOpenOwnFileToWrite(int dir, const std::string& path) {
  return tryOpen(dir, path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0666);
}

FileHandle openOrFail(int dir, const std::string& path, int flags, const std::string& label, mode_t mode) {
  Opened opened = tryOpen(dir, path, flags, mode);
  if (opened.error != 0) failWithError("cannot open " + label, opened.error);
  return std::move(opened.file);
}

void emptyUnlessEmpty(const FileHandle& file, const std::string& label) {
  const FileInfo info = fileInfoOf(file, label);
  if (!isRegular(info) || info.size == 0) return;
  if (retrying(-1, 0, [&] { return os().ftruncate(file.fd, 0); }) != 0) failWithError("cannot empty " + label, errno);
}

std::size_t readSome(const FileHandle& file, char* buffer, std::size_t size, const std::string& label) {
  const ssize_t n = retrying(file.fd, POLLIN, [&] { return os().read(file.fd, buffer, size); });
  if (n < 0) failWithError("cannot read " + label, errno);
  // A huge file of nothing but what a reader skips must not hold up the end
  // of the program.
  checkSignals();
  return static_cast<std::size_t>(n);
}

std::size_t readAt(const FileHandle& file, char* buffer, std::size_t size, long long offset,
                   const std::string& label) {
  std::size_t done = 0;
  while (done < size) {
    const auto at = static_cast<off_t>(offset + static_cast<long long>(done));
    const ssize_t n = retrying(file.fd, POLLIN, [&] { return os().pread(file.fd, buffer + done, size - done, at); });
    if (n < 0) failWithError("cannot read " + label, errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    checkSignals();
  }
  return done;
}

void writeAll(int fd, std::string_view data, const std::string& label) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n =
        retrying(fd, POLLOUT, [&] { return os().write(fd, data.data() + done, data.size() - done); });
    if (n < 0) failWithError("cannot write " + label, errno);
    if (n == 0) fail("cannot write " + label + ": nothing was written");
    done += static_cast<std::size_t>(n);
    // A signal that cut a write short returns the bytes written so far, not
    // EINTR.
    checkSignals();
  }
}

void syncFile(const FileHandle& file, const std::string& label) {
  if (retrying(-1, 0, [&] { return os().fsync(file.fd); }) != 0)
    failWithError("cannot write " + label + " out to the disk", errno);
}

void closeChecked(FileHandle& file, const std::string& label) {
  const int fd = file.fd;
  file.fd = -1;
  // Not retried: a close interrupted by a signal has still released the
  // descriptor on Linux, and trying again could close a stranger's. Only a
  // real error (EIO, ENOSPC on NFS) is a failure.
  if (fd >= 0 && os().close(fd) != 0 && errno != EINTR) failWithError("cannot close " + label, errno);
}

void removeName(int dir, const std::string& path, const std::string& label) {
  if (retrying(-1, 0, [&] { return os().unlinkAt(dir, path.c_str(), 0); }) != 0)
    failWithError("cannot delete " + label, errno);
}

std::optional<std::string> kernelInterfaceFileSystem(const FileHandle& file, const std::string& label) {
  unsigned long type = 0;
  if (retrying(-1, 0, [&] { return os().fileSystemType(file.fd, &type); }) != 0)
    failWithError("cannot tell the file system of " + label, errno);
  for (const KernelFileSystem& kind : kKernelFileSystems) {
    if (type == kind.type) return std::string(kind.name);
  }
  return std::nullopt;
}

void refuseKernelFileSystem(const FileHandle& directory, const std::string& label) {
  if (const std::optional<std::string> kind = kernelInterfaceFileSystem(directory, label))
    fail(label + " is on a kernel interface file system (" + *kind + "), which holds no files of ours");
}

KeysRead readWhatIsWaiting(int fd, char* buffer, std::size_t size) {
  KeysRead got;
  // EAGAIN is the answer here, not a reason to wait: the caller waits for the
  // keyboard in waitFor, with its own time limit.
  ssize_t n = -1;
  do {
    n = os().read(fd, buffer, size);
    if (n < 0 && errno == EINTR) checkSignals();
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    got.count = static_cast<std::size_t>(n);
  } else if (n == 0) {
    got.ended = true;
  } else if (errno != EAGAIN) {
    got.error = errno;
  }
  return got;
}

FileHandle reopenWithoutBlocking(int fd, Access access) {
  FileInfo status;
  if (os().fstat(fd, &status) != 0) return {};
  if (!S_ISFIFO(status.mode) && !S_ISCHR(status.mode)) return {};
  Opened opened = tryOpen(kCurrentDirectory, "/proc/self/fd/" + std::to_string(fd),
                          access == Access::reading ? O_RDONLY : O_WRONLY);
  return std::move(opened.file);
}

void writeWithoutWaiting(int fd, std::string_view data) noexcept {
  std::size_t done = 0;
  while (done < data.size()) {
    // Writable means room for at least a little; a regular file always is.
    pollfd watched{fd, POLLOUT, 0};
    const timespec now{};
    if (os().ppoll(&watched, 1, &now, nullptr) != 1 || (watched.revents & POLLOUT) == 0) return;
    const ssize_t n = os().write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void reserveStandardStreams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (os().fcntl(fd, F_GETFD, 0) != -1 || errno != EBADF) continue;
    const int null = os().openAt(AT_FDCWD, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The lowest free descriptor is the one left closed, so the open itself
    // fills it; dup2 only where something was open below it after all.
    // Neither result matters more than the rest of the start: without
    // /dev/null the descriptor stays closed, as the caller left it.
    if (null >= 0 && null != fd) {
      (void)os().dup2(null, fd);
      (void)os().close(null);
    }
  }
}

}  // namespace arrivo
