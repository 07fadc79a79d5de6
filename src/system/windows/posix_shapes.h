// The names of a POSIX system that the door's calls are given in, for the
// Windows build, whose C library (MinGW-w64's, over msvcrt) has only some of
// them. The Windows binding (os_windows.cpp) takes each flag and record in
// the sense POSIX gives it and carries it out with the Win32 calls; nothing
// here is passed to the C library. Values are the binding's own, chosen
// clear of the C library's where it has a name of the same kind.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

// ---- types

using uid_t = std::uint32_t;
using gid_t = std::uint32_t;
using nlink_t = std::uint64_t;
using tcflag_t = unsigned int;
using cc_t = unsigned char;
using speed_t = unsigned int;
using nfds_t = unsigned long;
#ifndef CLOCK_REALTIME
using clockid_t = int;
#define CLOCK_REALTIME 0
#define CLOCK_MONOTONIC 1
#endif

// ---- open's flags beyond the C library's O_RDONLY, O_WRONLY, O_RDWR,
// O_CREAT, O_EXCL, O_TRUNC and O_APPEND

#define O_DIRECTORY 0x01000000
#define O_NOFOLLOW 0x02000000
#define O_CLOEXEC 0x04000000
#define O_NOCTTY 0x08000000
#define O_NONBLOCK 0x10000000
#define O_PATH 0x20000000
#define O_TMPFILE 0x40000000

#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100
#define AT_REMOVEDIR 0x200
#define AT_SYMLINK_FOLLOW 0x400
#define AT_NO_AUTOMOUNT 0x800

#define F_GETFD 1
#define F_SETFD 2
#define F_GETFL 3
#define F_SETFL 4
#define FD_CLOEXEC 1

#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8

// ---- file types and bits: the C library has S_IFREG, S_IFDIR, S_IFCHR and
// S_IFIFO with POSIX's values.

#ifndef S_IFLNK
#define S_IFLNK 0120000
#endif
#ifndef S_IFSOCK
#define S_IFSOCK 0140000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m) & S_IFMT) == S_IFLNK)
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(m) (((m) & S_IFMT) == S_IFSOCK)
#endif
#ifndef S_ISVTX
#define S_ISVTX 01000
#endif
#ifndef S_IRWXG
#define S_IRWXG 0070
#define S_IRGRP 0040
#define S_IWGRP 0020
#define S_IXGRP 0010
#define S_IRWXO 0007
#define S_IROTH 0004
#define S_IWOTH 0002
#define S_IXOTH 0001
#endif
#ifndef S_ISUID
#define S_ISUID 04000
#define S_ISGID 02000
#endif

// ---- errors the C library lacks

#ifndef ENODATA
#define ENODATA 120
#endif

// ---- waits

struct pollfd {
  int fd;
  short events;
  short revents;
};
#define POLLIN 0x001
#define POLLPRI 0x002
#define POLLOUT 0x004
#define POLLERR 0x008
#define POLLHUP 0x010
#define POLLNVAL 0x020

// ---- signals: the C library has SIGINT, SIGTERM, SIGABRT (22), SIGBREAK
// (21), SIGSEGV, SIGFPE and SIGILL. The others are numbered as on Linux,
// SIGTTOU aside (22 there); of them, only a console's close (SIGHUP) and
// Ctrl-Break (SIGQUIT) ever come. The C library's NSIG counts only its own.

#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef SIGQUIT
#define SIGQUIT 3
#endif
#define SIGKILL 9
#define SIGPIPE 13
#define SIGCONT 18
#define SIGSTOP 19
#define SIGTSTP 20
#define SIGTTOU 23
#define SIGXFSZ 25
#define SIGWINCH 28
#undef NSIG
#define NSIG 32

using sigset_t = std::uint32_t;
inline int sigemptyset(sigset_t* set) {
  *set = 0;
  return 0;
}
inline int sigfillset(sigset_t* set) {
  *set = ~sigset_t{0};
  return 0;
}
inline int sigaddset(sigset_t* set, int signal) {
  *set |= sigset_t{1} << signal;
  return 0;
}
inline int sigdelset(sigset_t* set, int signal) {
  *set &= ~(sigset_t{1} << signal);
  return 0;
}
inline int sigismember(const sigset_t* set, int signal) { return (*set >> signal) & 1; }

struct sigaction {
  void (*sa_handler)(int);
  sigset_t sa_mask;
  int sa_flags;
};
#define SA_RESTART 0x10000000
#define SIG_BLOCK 0
#define SIG_UNBLOCK 1
#define SIG_SETMASK 2

// ---- the terminal: the console's modes in termios's shape. Of them the
// binding acts on ICANON and ECHO (line input and echo) and ISIG (Ctrl-C).

struct termios {
  tcflag_t c_iflag;
  tcflag_t c_oflag;
  tcflag_t c_cflag;
  tcflag_t c_lflag;
  cc_t c_cc[32];
};
#define ICRNL 0000400
#define INLCR 0000100
#define IGNCR 0000200
#define IXON 0002000
#define ISIG 0000001
#define ICANON 0000002
#define ECHO 0000010
#define ECHONL 0000100
#define IEXTEN 0100000
#define VTIME 5
#define VMIN 6
#define VSUSP 10
#define _POSIX_VDISABLE '\0'
#define TCSANOW 0
#define TCSADRAIN 1
#define TCSAFLUSH 2
#define TCIFLUSH 0
#define TCOFLUSH 1
#define TCIOFLUSH 2
