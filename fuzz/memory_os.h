// An operating system whose files are all in memory, for a fuzz target that
// runs the whole program many thousand times a second: no disk, no real
// descriptor, no real signal and no real wait.
//
// It keeps a small file system of one device: directories, regular files,
// symbolic links and hard links (with their counts), unnamed files made with
// O_TMPFILE and named later through linkAt of "/proc/self/fd/N", and the
// open file descriptions behind each descriptor (offset, access mode, flock).
// For the shapes a run is staged in it also has devices that read as empty,
// directories on a kernel interface file system or without unnamed files,
// and locks that another process holds.
// Paths are walked as the system walks them: "." and "..", links followed up
// to 40, O_NOFOLLOW (ELOOP), O_EXCL, O_PATH and O_DIRECTORY, and the owner's
// permission bits, as for an ordinary user who owns every file. Errors come
// back as the system gives them: -1 and errno.
//
// Descriptors 0, 1 and 2 are character devices, as /dev/null is to a run from
// cron: an input holding the bytes given (then at its end), a screen that
// takes everything and keeps it or drops it, and an error stream that keeps
// what it gets. None of them is a terminal: isatty says no and the tc* calls
// fail with ENOTTY. Signal handling and the signal mask are kept here and
// reach no real signal; getpid, getpgrp and getsid give fixed numbers.
//
// Time passes here only in waits: a wait with a time limit for nothing that
// can become ready returns at once, with its whole limit passed on the
// steady clock, so that a pause or a lock's patience ends as it would. Whatever a run asks that this system does not do (a flag it does not
// know, a wait that nothing would end, a signal raised, a renamed directory)
// ends the process with a message on stderr: a later change of the program
// must not slip past a fuzz target that has silently stopped meaning what it
// says.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/os.h"

namespace arrivo::fuzz {

class MemoryOs final : public Os {
 public:
  // The current directory, empty at the start and after reset.
  static constexpr const char* kCurrentDirectory = "/bbs";
  // The process's own numbers, and the owner of every file.
  static constexpr pid_t kProcess = 4242;
  static constexpr uid_t kOwner = 1000;
  static constexpr gid_t kGroup = 1000;

  MemoryOs();
  ~MemoryOs() override;

  // Everything forgotten: an empty current directory, descriptors 0, 1 and 2
  // only, no input, nothing on the screen or the error stream, the umask
  // 022, default signal handling, nothing blocked. Whether the screen keeps
  // what it is sent stays as set.
  void reset();

  // For the caller that stages a run and looks at what it left; paths as the
  // program gives them (relative to the current directory, or absolute), the
  // directories on the way followed through links. These never fail in the
  // errno way: a path that cannot be staged or read ends the process.
  void putFile(const std::string& path, std::string_view content, mode_t permissions = 0644);
  void putDirectory(const std::string& path, mode_t permissions = 0755);
  void putSymbolicLink(const std::string& path, const std::string& target);
  // The permission bits of what is at path, links followed.
  void setPermissions(const std::string& path, mode_t permissions);
  // Another name for the file at existing (links followed), as link() makes.
  void putHardLink(const std::string& path, const std::string& existing);
  // A character device that reads as empty and takes every write, as
  // /dev/null does.
  void putDevice(const std::string& path);
  // The directory at path is a kernel interface file system (proc's type
  // for fileSystemType), it and everything made in it from now on.
  void makeKernelFileSystem(const std::string& path);
  // The directory at path is on a file system without unnamed files:
  // O_TMPFILE there fails with EOPNOTSUPP.
  void refuseUnnamedFiles(const std::string& path);
  // Another process holds an exclusive flock on the file or directory at
  // path, for as long as the input runs: every flock there but our own
  // LOCK_UN is refused with EWOULDBLOCK.
  void holdLockElsewhere(const std::string& path);
  // Whether a name is there, as lstat says (a dangling link is there).
  bool exists(const std::string& path);
  // A regular file's content, links followed; nothing when there is none.
  std::optional<std::string> fileContent(const std::string& path);
  // The names in a directory, "." and ".." left out, sorted.
  std::vector<std::string> names(const std::string& path);

  // What descriptor 0 gives before its end.
  void setInput(std::string_view bytes);
  // Whether the screen keeps what it is sent (it counts it either way).
  void keepScreen(bool keep);
  const std::string& screen() const;
  std::size_t screenBytes() const;
  const std::string& errors() const;
  // Descriptors open beyond 0, 1 and 2.
  int openDescriptors() const;

  int openAt(int dir, const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buffer, std::size_t size) override;
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override;
  ssize_t write(int fd, const void* buffer, std::size_t size) override;
  int fstat(int fd, FileInfo* status) override;
  int statAt(int dir, const char* path, FileInfo* status, int flags) override;
  int fileSystemType(int fd, unsigned long* type) override;
  int fsync(int fd) override;
  int ftruncate(int fd, off_t length) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int unlinkAt(int dir, const char* path, int flags) override;
  int renameAt(int fromDir, const char* from, int toDir, const char* to) override;
  int linkAt(int fromDir, const char* from, int toDir, const char* to, int flags) override;
  ssize_t readLinkAt(int dir, const char* path, char* buffer, std::size_t size) override;
  int listDirectory(int dir, std::vector<std::string>& names) override;
  int flock(int fd, int operation) override;
  int fcntl(int fd, int command, int argument) override;
  int dup2(int from, int to) override;
  mode_t umask(mode_t mask) override;
  ssize_t flistxattr(int fd, char* names, std::size_t size) override;
  ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) override;
  int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) override;
  ssize_t getrandom(void* buffer, std::size_t size, unsigned int flags) override;

  int sigaction(int signal, const struct sigaction* action, struct sigaction* previous) override;
  int sigprocmask(int how, const sigset_t* set, sigset_t* previous) override;
  int raise(int signal) override;
  int kill(pid_t process, int signal) override;
  int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) override;
  pid_t getpid() override;

  int isatty(int fd) override;
  int tcgetattr(int fd, termios* modes) override;
  int tcsetattr(int fd, int when, const termios* modes) override;
  int tcflush(int fd, int queue) override;
  pid_t tcgetpgrp(int fd) override;
  pid_t getpgrp() override;
  pid_t getsid(pid_t process) override;

  // The fuzz target's runs never ask the date (no --days): a run that does
  // is noticed.
  int clockGetTime(clockid_t clock, timespec* time) override;
  tm* localTime(const time_t* time, tm* local) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The system os() is bound to in a build linked with memory_os_binding.cpp.
MemoryOs& memoryOs();

}  // namespace arrivo::fuzz
