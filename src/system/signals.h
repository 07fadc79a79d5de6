// The signals the program acts on.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT end it. A handler only records the
// first of them. Work in progress looks at the record (checkSignals) and
// turns it into Interrupted, which unwinds the stack so that temporary files
// are removed and the terminal put back; at the very top the program then
// ends by that same signal (endBySignal), so that a shell or an event script
// sees death by the signal, not an ordinary exit.
//
// SIGTSTP from outside (kill -TSTP, a job-control shell) stops it as it
// would stop any program, but cleanly: checkSignals gives the terminal back,
// stops, and on SIGCONT takes the terminal again and asks the screen to be
// drawn again (terminal.h). A SIGCONT after any other stop (SIGSTOP, a
// background read or write) does the same.
//
// Nothing may wait while a signal is recorded but not yet seen. Every wait
// for a descriptor or for time goes through waitFor, which keeps these
// signals blocked from its check of the record until ppoll lets them in
// atomically; a signal can therefore land only before the check or inside
// the wait, and either way the wait ends at once.
#pragma once

#include <chrono>
#include <csignal>

#include "system/posix.h"

namespace arrivo {

struct Interrupted {
  int signal;
};

// Records the four ending signals (without SA_RESTART, so a blocking call
// returns EINTR), except one that the caller left ignored (as nohup does with
// SIGHUP): that one stays ignored. Handles SIGTSTP and SIGCONT as above.
// SIGPIPE and SIGXFSZ are ignored, so that a closed pipe or a file-size limit
// shows as a failed write.
void installSignalHandlers();

// Throws Interrupted when an ending signal has been recorded; carries out a
// stop that SIGTSTP asked for, and takes the terminal again after a SIGCONT.
// Inline, with one look at a flag that every handled signal sets: the scan
// looks at the signals after every record.
extern volatile std::sig_atomic_t signalNoted;
void actOnSignals();
inline void checkSignals() {
  if (signalNoted != 0) actOnSignals();
}

// Ends the program as signal would have, for a key that stands for it (a
// Ctrl-C typed while the keyboard is read byte by byte): from a terminal,
// the signal goes to the terminal's foreground process group, as the
// terminal's own interrupt key sends it, so that a shell script that started
// the program stops too; then it is recorded as its handler would record it,
// and Interrupted is thrown. terminalFd is -1 for input that is no terminal.
[[noreturn]] void interruptAsBy(int signal, int terminalFd);

// The recorded ending signal, 0 when none.
int recordedSignal();

// What a descriptor is waited for, and what a wait finds: the bits of poll.
inline constexpr short kReadable = POLLIN;
inline constexpr short kWritable = POLLOUT;
inline constexpr short kFailedDescriptor = POLLERR;  // an error on it
inline constexpr short kNoDescriptor = POLLNVAL;     // fd names no open file

// Waits until fd is ready for events (kReadable, kWritable) or timeout has
// passed; a negative timeout waits for ever, and fd -1 waits for the time
// alone. Returns poll's revents for fd, 0 when the time ran out or a signal
// that does not end the program (SIGWINCH, SIGCONT) cut the wait short: the
// caller works out what time is left and waits again. A recorded signal, from
// before the call or during the wait, throws Interrupted.
short waitFor(int fd, short events, std::chrono::milliseconds timeout);
inline constexpr std::chrono::milliseconds kForever{-1};

// Ends the program by signal: its default action is put back, it is
// unblocked and raised again. Returns only if that did not end the process.
void endBySignal(int signal) noexcept;

}  // namespace arrivo
