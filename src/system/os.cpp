/*
 * Forwards each call to the C library and keeps no state of its own: besides the results, errno
 * carries the outcome, and callers such as tryOpen read it right after the call. A few methods do
 * more than forward. The two looks at a file copy the system's record through fill, fileSystemType
 * picks one field out of a larger record, and listDirectory runs a whole open, read and close
 * sequence. In those, any cleanup after a failure has to leave errno as the failing call set it.
 */
#include "system/os.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace arrivo {

int RealOs::openAt(int dir, const char* path, int flags, mode_t mode) { return ::openat(dir, path, flags, mode); }
// The leading :: is needed: a plain close(fd) would find this method and call itself without end.
int RealOs::close(int fd) { return ::close(fd); }
ssize_t RealOs::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t RealOs::pread(int fd, void* buffer, std::size_t size, off_t offset) { return ::pread(fd, buffer, size, offset); }
// May take fewer bytes than asked: of 100 it can accept 60, and writeAll then comes back with the
// other 40.
ssize_t RealOs::write(int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); }
namespace {

// Shared by fstat and statAt, so that sameFile can compare a look through a descriptor with a look
// through a name.
void fill(FileInfo* status, const struct stat& system) {
  status->device = system.st_dev;
  status->inode = system.st_ino;
  status->mode = system.st_mode;
  status->owner = system.st_uid;
  status->group = system.st_gid;
  status->links = system.st_nlink;
  status->size = system.st_size;
  // Widened before the multiplication, which would overflow a 32-bit time_t from 3 seconds on. 2 s
  // and 5 ns give 2000000005.
  status->modifiedNs = static_cast<std::int64_t>(system.st_mtim.tv_sec) * 1'000'000'000 + system.st_mtim.tv_nsec;
}

}  // namespace

int RealOs::fstat(int fd, FileInfo* status) {
  // Filled first and copied only on success, so a failed look leaves the caller's record
  // untouched.
  struct stat system {};
  if (::fstat(fd, &system) != 0) return -1;
  fill(status, system);
  return 0;
}
int RealOs::statAt(int dir, const char* path, FileInfo* status, int flags) {
  struct stat system {};
  if (::fstatat(dir, path, &system, flags) != 0) return -1;
  fill(status, system);
  return 0;
}
int RealOs::fileSystemType(int fd, unsigned long* type) {
  struct statfs status {};
  if (::fstatfs(fd, &status) != 0) return -1;
  *type = static_cast<unsigned long>(status.f_type);
  return 0;
}
int RealOs::fsync(int fd) { return ::fsync(fd); }
int RealOs::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int RealOs::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int RealOs::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
ssize_t RealOs::flistxattr(int fd, char* names, std::size_t size) { return ::flistxattr(fd, names, size); }
ssize_t RealOs::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int RealOs::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}
int RealOs::unlinkAt(int dir, const char* path, int flags) { return ::unlinkat(dir, path, flags); }
// Replaces a file already named to in one step, where linkAt fails with EEXIST.
int RealOs::renameAt(int fromDir, const char* from, int toDir, const char* to) {
  return ::renameat(fromDir, from, toDir, to);
}
int RealOs::linkAt(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return ::linkat(fromDir, from, toDir, to, flags);
}
// The bytes put in buffer get no terminating null; the result is their count, and one equal to
// size may mean a target cut short.
ssize_t RealOs::readLinkAt(int dir, const char* path, char* buffer, std::size_t size) {
  return ::readlinkat(dir, path, buffer, size);
}

// Appends to names without clearing it, and an error midway leaves the names read so far in it.
int RealOs::listDirectory(int dir, std::vector<std::string>& names) {
  // A descriptor of its own, which closedir takes with it.
  const int own = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return -1;
  DIR* stream = ::fdopendir(own);
  if (stream == nullptr) {
    // fdopendir takes the descriptor over only when it succeeds, so here it must still be closed,
    // and that close may overwrite errno.
    const int saved = errno;
    ::close(own);
    errno = saved;
    return -1;
  }
  for (;;) {
    errno = 0;  // readdir tells its end from an error only by errno
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    // Copied at once, since the next readdir may reuse the entry.
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // Still the last readdir's errno, 0 at a plain end; taken before closedir can change it.
  const int saved = errno;
  ::closedir(stream);
  errno = saved;
  return saved == 0 ? 0 : -1;
}

int RealOs::flock(int fd, int operation) { return ::flock(fd, operation); }
int RealOs::fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int RealOs::dup2(int from, int to) { return ::dup2(from, to); }
// Cannot fail, and gives the previous mask; reading the mask therefore means setting one and
// putting the old one back.
mode_t RealOs::umask(mode_t mask) { return ::umask(mask); }
ssize_t RealOs::getrandom(void* buffer, std::size_t size, unsigned int flags) { return ::getrandom(buffer, size, flags); }

int RealOs::sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
  return ::sigaction(signal, action, previous);
}
int RealOs::sigprocmask(int how, const sigset_t* set, sigset_t* previous) { return ::sigprocmask(how, set, previous); }
int RealOs::raise(int signal) { return ::raise(signal); }
int RealOs::kill(pid_t process, int signal) { return ::kill(process, signal); }
int RealOs::ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  return ::ppoll(fds, count, timeout, mask);
}
pid_t RealOs::getpid() { return ::getpid(); }

int RealOs::isatty(int fd) { return ::isatty(fd); }
int RealOs::tcgetattr(int fd, termios* modes) { return ::tcgetattr(fd, modes); }
int RealOs::tcsetattr(int fd, int when, const termios* modes) { return ::tcsetattr(fd, when, modes); }
int RealOs::tcflush(int fd, int queue) { return ::tcflush(fd, queue); }
pid_t RealOs::tcgetpgrp(int fd) { return ::tcgetpgrp(fd); }
pid_t RealOs::getpgrp() { return ::getpgrp(); }
pid_t RealOs::getsid(pid_t process) { return ::getsid(process); }

int RealOs::clockGetTime(clockid_t clock, timespec* time) { return ::clock_gettime(clock, time); }
// Null when the year does not fit in tm, otherwise local itself.
tm* RealOs::localTime(const time_t* time, tm* local) { return ::localtime_r(time, local); }

}  // namespace arrivo
