#include "system/file_io.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {

namespace {

FileInfo infoOf(const struct stat& status) {
  FileInfo info;
  info.device = status.st_dev;
  info.inode = status.st_ino;
  info.mode = status.st_mode;
  info.owner = status.st_uid;
  info.group = status.st_gid;
  info.size = static_cast<long long>(status.st_size);
  return info;
}

FileHandle openWith(const std::string& path, int flags, const std::string& what) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) return FileHandle(fd);
    if (errno == ENXIO && (flags & O_ACCMODE) == O_WRONLY) {
      // A FIFO with nobody reading it yet: look again shortly.
      waitFor(-1, 0, std::chrono::milliseconds(20));
      continue;
    }
    if (errno != EINTR) failWithErrno("cannot open " + what);
    checkInterrupt();
  }
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd >= 0) ::close(fd);
}

bool isRegular(const FileInfo& info) { return S_ISREG(info.mode); }

bool sameFile(const FileInfo& a, const FileInfo& b) { return a.device == b.device && a.inode == b.inode; }

FileInfo inspect(const FileHandle& file, const std::string& what) {
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) failWithErrno("cannot inspect " + what);
  return infoOf(status);
}

std::optional<FileInfo> inspectPath(const std::string& path, const std::string& what) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return infoOf(status);
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  failWithErrno("cannot inspect " + what);
}

FileHandle openForReading(const std::string& path, const std::string& what) {
  return openWith(path, O_RDONLY, what);
}

FileHandle openRegularForReading(const std::string& path, const std::string& what) {
  FileHandle file = openForReading(path, what);
  if (!isRegular(inspect(file, what))) fail(what + " is not a regular file");
  return file;
}

FileHandle openForWriting(const std::string& path, const std::string& what) {
  return openWith(path, O_WRONLY | O_CREAT, what);
}

void emptyFile(const FileHandle& file, const std::string& what) {
  const FileInfo info = inspect(file, what);
  if (!isRegular(info) || info.size == 0) return;
  if (::ftruncate(file.fd, 0) != 0) failWithErrno("cannot empty " + what);
}

std::size_t readSome(const FileHandle& file, char* buffer, std::size_t size, const std::string& what) {
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, size);
    if (n >= 0) {
      checkInterrupt();
      return static_cast<std::size_t>(n);
    }
    if (errno == EAGAIN) {
      waitFor(file.fd, POLLIN, kForever);
    } else if (errno == EINTR) {
      checkInterrupt();
    } else {
      failWithErrno("cannot read " + what);
    }
  }
}

std::size_t readAt(const FileHandle& file, char* buffer, std::size_t size, long long offset,
                   const std::string& what) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(file.fd, buffer + done, size - done, static_cast<off_t>(offset + static_cast<long long>(done)));
    if (n < 0) {
      if (errno != EINTR) failWithErrno("cannot read " + what);
      checkInterrupt();
      continue;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    checkInterrupt();
  }
  return done;
}

void writeAll(int fd, std::string_view data, const std::string& what) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      // A signal that cut a write short returns the bytes written so far,
      // not EINTR.
      checkInterrupt();
    } else if (n < 0 && errno == EAGAIN) {
      waitFor(fd, POLLOUT, kForever);
    } else if (n < 0 && errno == EINTR) {
      checkInterrupt();
    } else if (n < 0) {
      failWithErrno("cannot write " + what);
    } else {
      fail("cannot write " + what + ": nothing was written");
    }
  }
}

void syncFile(const FileHandle& file, const std::string& what) {
  while (::fsync(file.fd) != 0) {
    if (errno != EINTR) failWithErrno("cannot write " + what + " out to the disk");
    checkInterrupt();
  }
}

void closeChecked(FileHandle& file, const std::string& what) {
  const int fd = file.fd;
  file.fd = -1;
  // A close interrupted by a signal has still released the descriptor on
  // Linux; only a real error (EIO, ENOSPC on NFS) is a failure.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) failWithErrno("cannot close " + what);
}

void removeFile(const std::string& path, const std::string& what) {
  if (::unlink(path.c_str()) != 0) failWithErrno("cannot delete " + what);
}

FileHandle reopenForWritingWithoutBlocking(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return {};
  if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) return {};
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return FileHandle(::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

void writeWithoutWaiting(int fd, std::string_view data) noexcept {
  std::size_t done = 0;
  while (done < data.size()) {
    // Writable means room for at least a little; a regular file always is.
    pollfd watched{fd, POLLOUT, 0};
    if (::poll(&watched, 1, 0) != 1 || (watched.revents & POLLOUT) == 0) return;
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace arrivo
