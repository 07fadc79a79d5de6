#include "system/signals.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>

namespace arrivo {

namespace {

volatile std::sig_atomic_t recorded = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void onSignal(int signal) {
  if (recorded == 0) recorded = signal;
}

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
  for (int signal : kEndingSignals) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : {SIGPIPE, SIGXFSZ}) sigaction(signal, &ignore, nullptr);
}

void checkInterrupt() {
  const int signal = recorded;
  if (signal != 0) throw Interrupted{signal};
}

int recordedSignal() { return recorded; }

short waitFor(int fd, short events, std::chrono::milliseconds timeout) {
  const sigset_t ending = endingSignals();
  sigset_t outside;
  sigprocmask(SIG_BLOCK, &ending, &outside);
  if (recorded != 0) {
    sigprocmask(SIG_SETMASK, &outside, nullptr);
    checkInterrupt();
  }
  pollfd watched{fd, events, 0};
  timespec limit{};
  if (timeout.count() >= 0) {
    limit.tv_sec = static_cast<std::time_t>(timeout.count() / 1000);
    limit.tv_nsec = static_cast<long>(timeout.count() % 1000) * 1'000'000L;
  }
  // Inside ppoll the four are let in, whatever the mask was outside; one
  // that came after the check above is pending, is delivered at once, and
  // the wait returns EINTR.
  sigset_t inside = outside;
  for (int signal : kEndingSignals) sigdelset(&inside, signal);
  const int ready = ::ppoll(&watched, fd >= 0 ? 1 : 0, timeout.count() >= 0 ? &limit : nullptr, &inside);
  const int saved = errno;
  sigprocmask(SIG_SETMASK, &outside, nullptr);
  checkInterrupt();
  if (ready < 0 && saved != EINTR && saved != EAGAIN) return POLLERR;
  return ready > 0 ? watched.revents : short{0};
}

void endBySignal(int signal) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  (void)std::raise(signal);
}

void recordSignal(int signal) { recorded = signal; }

void clearRecordedSignal() { recorded = 0; }

}  // namespace arrivo
