// The operating system as the program sees it. Every call the program makes
// on files, directories, locks, signals, waits and the terminal is one of
// these, and only src/system/ makes them: the layers above ask file_io.h,
// replace_file.h, directory_lock.h, signals.h and terminal.h, which check
// each result and turn a failure into a Failure that names the file.
//
// Each method is the system call of the same name, with its arguments, its
// result and errno exactly as the system gives them: nothing is retried or
// checked here. The program's own build binds os() to these real calls
// (os_binding.cpp). A test build binds it to an implementation that can make
// any call fail, cut a transfer short or end the process at that point; a
// fuzz build to one that keeps every file in memory. That is why the calls
// are virtual, and why nothing in the program holds a call of its own.
#pragma once

#include <csignal>
#include <cstddef>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace arrivo {

class Os {
 public:
  Os() = default;
  Os(const Os&) = delete;
  Os& operator=(const Os&) = delete;
  virtual ~Os() = default;

  // Files and directories. dir is a directory descriptor or AT_FDCWD.
  virtual int openAt(int dir, const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  virtual ssize_t read(int fd, void* buffer, std::size_t size);
  virtual ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset);
  virtual ssize_t write(int fd, const void* buffer, std::size_t size);
  virtual int fstat(int fd, struct stat* status);
  virtual int statAt(int dir, const char* path, struct stat* status, int flags);
  virtual int fstatfs(int fd, struct statfs* status);
  virtual int fsync(int fd);
  virtual int ftruncate(int fd, off_t length);
  virtual int fchmod(int fd, mode_t mode);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  // Extended attributes (POSIX ACLs among them) of the file open in fd.
  virtual ssize_t flistxattr(int fd, char* names, std::size_t size);
  virtual ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
  virtual int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
  virtual int unlinkAt(int dir, const char* path, int flags);
  virtual int renameAt(int fromDir, const char* from, int toDir, const char* to);
  virtual int linkAt(int fromDir, const char* from, int toDir, const char* to, int flags);
  virtual ssize_t readLinkAt(int dir, const char* path, char* buffer, std::size_t size);
  // The names in the directory open in dir, "." and ".." left out; -1 with
  // errno when it cannot be read.
  virtual int listDirectory(int dir, std::vector<std::string>& names);
  virtual int flock(int fd, int operation);
  virtual int fcntl(int fd, int command, int argument);
  virtual int dup2(int from, int to);
  virtual mode_t umask(mode_t mask);
  // Bytes from the system's random source.
  virtual ssize_t getrandom(void* buffer, std::size_t size, unsigned int flags);

  // Signals and waits.
  virtual int sigaction(int signal, const struct sigaction* action, struct sigaction* previous);
  virtual int sigprocmask(int how, const sigset_t* set, sigset_t* previous);
  virtual int raise(int signal);
  virtual int kill(pid_t process, int signal);
  virtual int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask);
  virtual pid_t getpid();

  // The terminal.
  virtual int isatty(int fd);
  virtual int tcgetattr(int fd, termios* modes);
  virtual int tcsetattr(int fd, int when, const termios* modes);
  virtual int tcflush(int fd, int queue);
  virtual pid_t tcgetpgrp(int fd);
  virtual pid_t getpgrp();
  virtual pid_t getsid(pid_t process);

  // The clock and the calendar: the time now, and that time on the local
  // calendar (localtime_r, which reads the time zone, TZ or the system's).
  virtual int clockGetTime(clockid_t clock, timespec* time);
  virtual tm* localTime(const time_t* time, tm* local);
};

// The system the program runs on; bound when the program is linked.
Os& os();

}  // namespace arrivo
