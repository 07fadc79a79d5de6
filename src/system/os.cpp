#include "system/os.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace arrivo {

int Os::openAt(int dir, const char* path, int flags, mode_t mode) { return ::openat(dir, path, flags, mode); }
int Os::close(int fd) { return ::close(fd); }
ssize_t Os::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t Os::pread(int fd, void* buffer, std::size_t size, off_t offset) { return ::pread(fd, buffer, size, offset); }
ssize_t Os::write(int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); }
int Os::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int Os::statAt(int dir, const char* path, struct stat* status, int flags) {
  return ::fstatat(dir, path, status, flags);
}
int Os::fstatfs(int fd, struct statfs* status) { return ::fstatfs(fd, status); }
int Os::fsync(int fd) { return ::fsync(fd); }
int Os::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int Os::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int Os::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
ssize_t Os::flistxattr(int fd, char* names, std::size_t size) { return ::flistxattr(fd, names, size); }
ssize_t Os::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int Os::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}
int Os::unlinkAt(int dir, const char* path, int flags) { return ::unlinkat(dir, path, flags); }
int Os::renameAt(int fromDir, const char* from, int toDir, const char* to) {
  return ::renameat(fromDir, from, toDir, to);
}
int Os::linkAt(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return ::linkat(fromDir, from, toDir, to, flags);
}
ssize_t Os::readLinkAt(int dir, const char* path, char* buffer, std::size_t size) {
  return ::readlinkat(dir, path, buffer, size);
}

int Os::listDirectory(int dir, std::vector<std::string>& names) {
  // A descriptor of its own, which closedir takes with it.
  const int own = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return -1;
  DIR* stream = ::fdopendir(own);
  if (stream == nullptr) {
    const int saved = errno;
    ::close(own);
    errno = saved;
    return -1;
  }
  for (;;) {
    errno = 0;  // readdir tells its end from an error only by errno
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int saved = errno;
  ::closedir(stream);
  errno = saved;
  return saved == 0 ? 0 : -1;
}

int Os::flock(int fd, int operation) { return ::flock(fd, operation); }
int Os::fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int Os::dup2(int from, int to) { return ::dup2(from, to); }
mode_t Os::umask(mode_t mask) { return ::umask(mask); }
ssize_t Os::getrandom(void* buffer, std::size_t size, unsigned int flags) { return ::getrandom(buffer, size, flags); }

int Os::sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
  return ::sigaction(signal, action, previous);
}
int Os::sigprocmask(int how, const sigset_t* set, sigset_t* previous) { return ::sigprocmask(how, set, previous); }
int Os::raise(int signal) { return ::raise(signal); }
int Os::kill(pid_t process, int signal) { return ::kill(process, signal); }
int Os::ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  return ::ppoll(fds, count, timeout, mask);
}
pid_t Os::getpid() { return ::getpid(); }

int Os::isatty(int fd) { return ::isatty(fd); }
int Os::tcgetattr(int fd, termios* modes) { return ::tcgetattr(fd, modes); }
int Os::tcsetattr(int fd, int when, const termios* modes) { return ::tcsetattr(fd, when, modes); }
int Os::tcflush(int fd, int queue) { return ::tcflush(fd, queue); }
pid_t Os::tcgetpgrp(int fd) { return ::tcgetpgrp(fd); }
pid_t Os::getpgrp() { return ::getpgrp(); }
pid_t Os::getsid(pid_t process) { return ::getsid(process); }

int Os::clockGetTime(clockid_t clock, timespec* time) { return ::clock_gettime(clock, time); }
tm* Os::localTime(const time_t* time, tm* local) { return ::localtime_r(time, local); }

}  // namespace arrivo
