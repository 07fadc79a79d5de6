// The one rule, inside src/system/, for a call that the system may cut short
// or refuse for the moment.
#pragma once

#include <cerrno>
#include <chrono>

#include "system/signals.h"

namespace arrivo {

// How long a call that said EAGAIN with nothing to wait on (no descriptor, or
// not an input or output) waits before it is tried again, and how often.
inline constexpr std::chrono::milliseconds kRetryPause{10};
inline constexpr int kMostRetriesWithoutDescriptor = 200;

// Makes call until it gives something other than -1 with EINTR or EAGAIN.
// Before each new try a recorded signal is looked for (and ends the program
// at once, or stops it); after EAGAIN, a call on descriptor fd for events
// (POLLIN, POLLOUT) waits until fd is ready, any other call waits a moment,
// and gives up after a few seconds rather than hang an unattended run.
// Returns the call's result, with errno as the call left it when that is -1.
template <typename Call>
auto retrying(int fd, short events, Call call) -> decltype(call()) {
  int pauses = 0;
  for (;;) {
    const auto result = call();
    if (result != -1) return result;
    const int error = errno;
    if (error != EINTR && error != EAGAIN) return result;
    checkSignals();
    // What each wait gives is not looked at: whether the descriptor is ready,
    // the time ran out or another signal came, the call is simply made again
    // and says itself what it is.
    if (error == EAGAIN) {
      if (fd >= 0 && events != 0) {
        waitFor(fd, events, kForever);
      } else {
        if (++pauses > kMostRetriesWithoutDescriptor) {
          errno = error;
          return result;
        }
        waitFor(-1, 0, kRetryPause);
      }
    }
  }
}

}  // namespace arrivo
