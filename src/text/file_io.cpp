#include "text/file_io.h"

#include <cerrno>
#include <unistd.h>

#include "text/failure.h"

namespace arrivo {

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

void writeAll(int fd, std::string_view data, const std::string& what) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        checkInterrupt();
        continue;
      }
      failWithErrno("cannot write " + what);
    }
    if (n == 0) fail("cannot write " + what + ": nothing written");
    done += static_cast<std::size_t>(n);
    // A signal that cut a write short returns the bytes written so far, not
    // EINTR; the next write could wait for ever on a stalled pipe.
    checkInterrupt();
  }
}

void closeChecked(FileHandle& file, const std::string& what) {
  int fd = file.fd;
  file.fd = -1;
  // A close interrupted by a signal has still released the descriptor on
  // Linux; only a real error (EIO, ENOSPC on NFS) is a failure.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) failWithErrno("cannot close " + what);
}

std::size_t readAt(int fd, char* buffer, std::size_t size, long long offset, const std::string& what) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + static_cast<long long>(done)));
    if (n < 0) {
      if (errno == EINTR) {
        checkInterrupt();
        continue;
      }
      failWithErrno("cannot read " + what);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    checkInterrupt();
  }
  return done;
}

}  // namespace arrivo
