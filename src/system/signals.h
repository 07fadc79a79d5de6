// The signals that end the program: SIGINT, SIGTERM, SIGHUP and SIGQUIT.
//
// A handler only records the first of them. Work in progress looks at the
// record (checkInterrupt) and turns it into Interrupted, which unwinds the
// stack so that temporary files are removed and the terminal put back; at the
// very top the program then ends by that same signal (endBySignal), so that a
// shell or an event script sees death by the signal, not an ordinary exit.
//
// Nothing may wait while a signal is recorded but not yet seen. Every wait
// for a descriptor or for time goes through waitFor, which keeps the four
// signals blocked from its check of the record until ppoll lets them in
// atomically; a signal can therefore land only before the check or inside
// the wait, and either way the wait ends at once.
#pragma once

#include <chrono>

namespace arrivo {

struct Interrupted {
  int signal;
};

// Records SIGINT, SIGTERM, SIGHUP and SIGQUIT (without SA_RESTART, so a
// blocking call returns EINTR), except one that the caller left ignored (as
// nohup does with SIGHUP): that one stays ignored. SIGPIPE and SIGXFSZ are
// ignored, so that a closed pipe or a file-size limit shows as a failed write.
void installSignalHandlers();

// Throws Interrupted when a signal has been recorded.
void checkInterrupt();

// The recorded signal, 0 when none.
int recordedSignal();

// Waits until fd is ready for events (poll's POLLIN, POLLOUT) or timeout has
// passed; a negative timeout waits for ever, and fd -1 waits for the time
// alone. Returns poll's revents for fd, 0 when the time ran out or a signal
// that does not end the program (SIGWINCH, SIGCONT) cut the wait short: the
// caller works out what time is left and waits again. A recorded signal, from
// before the call or during the wait, throws Interrupted.
short waitFor(int fd, short events, std::chrono::milliseconds timeout);
inline constexpr std::chrono::milliseconds kForever{-1};

// Ends the program by signal: its default action is put back, it is
// unblocked and raised again. Returns only if that did not end the process.
void endBySignal(int signal);

// For tests: record a signal as the handler would, or forget it.
void recordSignal(int signal);
void clearRecordedSignal();

}  // namespace arrivo
