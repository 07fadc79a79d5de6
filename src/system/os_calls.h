// The one list of the calls the program makes on the operating system. Each
// line makes a pure virtual method of Os (os.h), which every binding must
// give, or it does not compile: the real system (os.cpp), the test build's
// faults (tests/support/fault_os.cpp) and the fuzz targets' files in memory
// (fuzz/memory_os.cpp). The test build takes from the list its kinds of
// call, their names and, for the calls it only passes on, the passing on;
// the fault sweep takes the ways each call is made to fail.
//
//   ARRIVO_OS_CALLS(X) makes, for each call,
//   X(forwarding, result, name, (parameters), (arguments), subject, sweep)
//
//   forwarding  passed: the test build passes the call on as it is, or fails
//               it; own: the test build does more, in a method of its own
//   subject     what a fault plan names the call by: ARRIVO_ON_PATH(path),
//               ARRIVO_ON_FD(fd), or ARRIVO_ON_NOTHING
//   sweep       ARRIVO_SWEPT((errnos), transfers, changesFiles): the errnos
//               the call can really give, whether a transfer can also be cut
//               short, and whether a kill just before it leaves a state of
//               its own; or ARRIVO_NOT_SWEPT
//
// Each method is the system call of the same name, with its arguments, its
// result and errno exactly as the system gives them; where the program asks
// one thing of a record that only this system has, the method gives that
// thing alone, in a type of its own (fileSystemType: statfs's f_type), and
// where a record's fields are narrower on one system than on another, a
// record of the program's own (FileInfo for struct stat).
#pragma once

#define ARRIVO_OS_CALLS(X)                                                                                            \
  /* Files and directories. dir is a directory descriptor or AT_FDCWD. */                                            \
  X(own, int, openAt, (int dir, const char* path, int flags, mode_t mode), (dir, path, flags, mode),                  \
    ARRIVO_ON_PATH(path), ARRIVO_SWEPT((EACCES, EMFILE, ENOSPC, EIO, EINTR), false, true))                            \
  X(own, int, close, (int fd), (fd), ARRIVO_ON_FD(fd), ARRIVO_SWEPT((EIO, EINTR), false, true))                       \
  X(own, ssize_t, read, (int fd, void* buffer, std::size_t size), (fd, buffer, size), ARRIVO_ON_FD(fd),               \
    ARRIVO_SWEPT((EIO, EINTR, EAGAIN), true, false))                                                                  \
  X(own, ssize_t, pread, (int fd, void* buffer, std::size_t size, off_t offset), (fd, buffer, size, offset),          \
    ARRIVO_ON_FD(fd), ARRIVO_SWEPT((EIO, EINTR, EAGAIN), true, false))                                                \
  X(own, ssize_t, write, (int fd, const void* buffer, std::size_t size), (fd, buffer, size), ARRIVO_ON_FD(fd),        \
    ARRIVO_SWEPT((EIO, ENOSPC, EINTR, EAGAIN), true, true))                                                           \
  X(own, int, fstat, (int fd, FileInfo* status), (fd, status), ARRIVO_ON_FD(fd),                                   \
    ARRIVO_SWEPT((EIO, EINTR), false, false))                                                                         \
  X(own, int, statAt, (int dir, const char* path, FileInfo* status, int flags), (dir, path, status, flags),        \
    ARRIVO_ON_PATH(path), ARRIVO_SWEPT((EIO, EACCES, EINTR), false, false))                                           \
  /* The type of the file system that holds the file open in fd, as statfs                                          \
     gives it (f_type), the one thing of statfs the program asks. */                                                  \
  X(passed, int, fileSystemType, (int fd, unsigned long* type), (fd, type), ARRIVO_ON_FD(fd),                        \
    ARRIVO_SWEPT((EIO, EINTR), false, false))                                                                         \
  X(own, int, fsync, (int fd), (fd), ARRIVO_ON_FD(fd), ARRIVO_SWEPT((EIO, ENOSPC, EINTR), false, true))               \
  X(own, int, ftruncate, (int fd, off_t length), (fd, length), ARRIVO_ON_FD(fd),                                      \
    ARRIVO_SWEPT((EIO, EPERM, EINTR), false, true))                                                                   \
  X(passed, int, fchmod, (int fd, mode_t mode), (fd, mode), ARRIVO_ON_FD(fd), ARRIVO_SWEPT((EPERM, EIO), false, true)) \
  X(passed, int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group), ARRIVO_ON_FD(fd),                    \
    ARRIVO_SWEPT((EPERM, EIO), false, true))                                                                          \
  /* Extended attributes (POSIX ACLs among them) of the file open in fd. */                                          \
  X(passed, ssize_t, flistxattr, (int fd, char* names, std::size_t size), (fd, names, size), ARRIVO_ON_FD(fd),        \
    ARRIVO_SWEPT((EIO), false, false))                                                                                \
  X(passed, ssize_t, fgetxattr, (int fd, const char* name, void* value, std::size_t size), (fd, name, value, size),   \
    ARRIVO_ON_FD(fd), ARRIVO_NOT_SWEPT)                                                                               \
  X(passed, int, fsetxattr, (int fd, const char* name, const void* value, std::size_t size, int flags),               \
    (fd, name, value, size, flags), ARRIVO_ON_FD(fd), ARRIVO_NOT_SWEPT)                                               \
  X(passed, int, unlinkAt, (int dir, const char* path, int flags), (dir, path, flags), ARRIVO_ON_PATH(path),          \
    ARRIVO_SWEPT((EIO, EACCES, EPERM, EINTR), false, true))                                                           \
  X(own, int, renameAt, (int fromDir, const char* from, int toDir, const char* to), (fromDir, from, toDir, to),       \
    ARRIVO_ON_PATH(to), ARRIVO_SWEPT((EIO, ENOSPC, EACCES, EPERM, EINTR), false, true))                               \
  X(passed, int, linkAt, (int fromDir, const char* from, int toDir, const char* to, int flags),                       \
    (fromDir, from, toDir, to, flags), ARRIVO_ON_PATH(to), ARRIVO_SWEPT((EIO, ENOSPC, EACCES, EPERM, EINTR), false, true)) \
  X(passed, ssize_t, readLinkAt, (int dir, const char* path, char* buffer, std::size_t size), (dir, path, buffer, size), \
    ARRIVO_ON_PATH(path), ARRIVO_SWEPT((EIO, EACCES), false, false))                                                  \
  /* The names in the directory open in dir, "." and ".." left out; -1 with                                          \
     errno when it cannot be read. */                                                                                 \
  X(passed, int, listDirectory, (int dir, std::vector<std::string>& names), (dir, names), ARRIVO_ON_FD(dir),         \
    ARRIVO_SWEPT((EIO, EACCES), false, false))                                                                        \
  X(passed, int, flock, (int fd, int operation), (fd, operation), ARRIVO_ON_FD(fd),                                   \
    ARRIVO_SWEPT((ENOLCK, EINTR), false, false))                                                                      \
  X(passed, int, fcntl, (int fd, int command, int argument), (fd, command, argument), ARRIVO_ON_FD(fd),               \
    ARRIVO_NOT_SWEPT)                                                                                                 \
  X(passed, int, dup2, (int from, int to), (from, to), ARRIVO_ON_FD(to), ARRIVO_NOT_SWEPT)                           \
  X(own, mode_t, umask, (mode_t mask), (mask), ARRIVO_ON_NOTHING, ARRIVO_NOT_SWEPT)                                  \
  /* Bytes from the system's random source. */                                                                        \
  X(passed, ssize_t, getrandom, (void* buffer, std::size_t size, unsigned int flags), (buffer, size, flags),          \
    ARRIVO_ON_NOTHING, ARRIVO_SWEPT((ENOSYS, EIO), false, false))                                                     \
  /* Signals and waits. */                                                                                            \
  X(passed, int, sigaction, (int signal, const struct sigaction* action, struct sigaction* previous),                 \
    (signal, action, previous), ARRIVO_ON_NOTHING, ARRIVO_NOT_SWEPT)                                                  \
  X(passed, int, sigprocmask, (int how, const sigset_t* set, sigset_t* previous), (how, set, previous),               \
    ARRIVO_ON_NOTHING, ARRIVO_NOT_SWEPT)                                                                              \
  X(passed, int, raise, (int signal), (signal), ARRIVO_ON_NOTHING, ARRIVO_NOT_SWEPT)                                  \
  X(passed, int, kill, (pid_t process, int signal), (process, signal), ARRIVO_ON_NOTHING, ARRIVO_NOT_SWEPT)          \
  X(own, int, ppoll, (pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask),                      \
    (fds, count, timeout, mask), ARRIVO_ON_FD(count > 0 ? fds[0].fd : -1), ARRIVO_SWEPT((EINTR), false, false))       \
  X(own, pid_t, getpid, (), (), ARRIVO_ON_NOTHING, ARRIVO_NOT_SWEPT)                                                  \
  /* The terminal. */                                                                                                 \
  X(own, int, isatty, (int fd), (fd), ARRIVO_ON_FD(fd), ARRIVO_NOT_SWEPT)                                             \
  X(passed, int, tcgetattr, (int fd, termios* modes), (fd, modes), ARRIVO_ON_FD(fd),                                  \
    ARRIVO_SWEPT((EIO, EINTR), false, false))                                                                         \
  X(passed, int, tcsetattr, (int fd, int when, const termios* modes), (fd, when, modes), ARRIVO_ON_FD(fd),            \
    ARRIVO_SWEPT((EIO, EINTR), false, false))                                                                         \
  X(passed, int, tcflush, (int fd, int queue), (fd, queue), ARRIVO_ON_FD(fd), ARRIVO_SWEPT((EIO, EINTR), false, false)) \
  X(passed, pid_t, tcgetpgrp, (int fd), (fd), ARRIVO_ON_FD(fd), ARRIVO_NOT_SWEPT)                                     \
  X(passed, pid_t, getpgrp, (), (), ARRIVO_ON_NOTHING, ARRIVO_NOT_SWEPT)                                              \
  X(passed, pid_t, getsid, (pid_t process), (process), ARRIVO_ON_NOTHING, ARRIVO_NOT_SWEPT)                           \
  /* The clock and the calendar: the time now, and that time on the local                                            \
     calendar (localtime_r, which reads the time zone, TZ or the system's). */                                        \
  X(own, int, clockGetTime, (clockid_t clock, timespec* time), (clock, time), ARRIVO_ON_NOTHING, ARRIVO_NOT_SWEPT)   \
  X(own, tm*, localTime, (const time_t* time, tm* local), (time, local), ARRIVO_ON_NOTHING, ARRIVO_NOT_SWEPT)
