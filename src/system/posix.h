// The system's own names for files, locks, waits, signals and the terminal
// (open's flags, pollfd, termios, sigaction...), for the system layer alone.
// On a POSIX system they are its headers; on Windows, whose C library has
// only some of them, the rest are given by the Windows binding of the door
// (windows/posix_shapes.h), which carries them out with the Win32 calls.
#pragma once

#if defined(_WIN32)
#include "system/windows/posix_shapes.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>
#endif
