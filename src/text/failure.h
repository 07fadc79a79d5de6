// The one failure type of the program, and the pending-signal check.
//
// Every operation that cannot do its job throws Failure; main catches it once
// and shows the error screen. The reason never reaches the screen (the error
// screen says the same thing whatever went wrong) but tests read it.
//
// A SIGINT, SIGTERM, SIGHUP or SIGQUIT only records itself; the next
// checkInterrupt() turns it into Interrupted, which unwinds the stack so that
// every temporary file is removed and the terminal restored on the way out.
#pragma once

#include <string>

namespace arrivo {

struct Failure {
  std::string reason;
};

struct Interrupted {
  int signal;
};

[[noreturn]] void fail(std::string reason);
// Fails with the reason followed by the text of the current errno.
[[noreturn]] void failWithErrno(const std::string& reason);

// Installs the signal handlers: SIGINT, SIGTERM, SIGHUP and SIGQUIT are
// recorded, SIGPIPE and SIGXFSZ are ignored so that a closed pipe or a file
// size limit shows up as a failed write. Handlers are installed without
// SA_RESTART, so a blocking call returns EINTR and its loop can check.
void installSignalHandlers();

// Throws Interrupted when a signal has been recorded.
void checkInterrupt();

// The recorded signal, 0 when none.
int pendingSignal();

// For tests: record a signal as the handler would.
void recordSignal(int signal);
void clearPendingSignal();

}  // namespace arrivo
