#include "system/signals.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

#include "system/failure.h"
#include "system/os.h"
#include "system/posix.h"
#include "system/terminal.h"

namespace arrivo {

namespace {

volatile std::sig_atomic_t recorded = 0;
volatile std::sig_atomic_t stopAsked = 0;
volatile std::sig_atomic_t continued = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void onEndingSignal(int signal) {
  if (recorded == 0) recorded = signal;
  signalNoted = 1;
}

extern "C" void onStopSignal(int /*signal*/) {
  stopAsked = 1;
  signalNoted = 1;
}

extern "C" void onContinueSignal(int /*signal*/) {
  continued = 1;
  signalNoted = 1;
}

// The signals waitFor lets in only inside its wait, each given to each.
template <typename Each>
void forEachWatchedSignal(Each each) {
  for (int signal : kEndingSignals) each(signal);
  each(SIGTSTP);
  each(SIGCONT);
}

sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  forEachWatchedSignal([&](int signal) { sigaddset(&set, signal); });
  return set;
}

void setHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
  if (os().sigaction(signal, &action, nullptr) != 0) {
    const int error = errno;
    failWithError("cannot set the handling of signal " + std::to_string(signal), error);
  }
}

bool leftIgnored(int signal) {
  struct sigaction previous {};
  return os().sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN;
}

void setMask(int how, const sigset_t& set, sigset_t* previous) noexcept {
  // Fails only for an invalid how, which these calls never pass.
  (void)os().sigprocmask(how, &set, previous);
}

// Raises signal with its default action, unblocked; before, when given,
// gets the mask to put back should the program go on. Unchecked: should the
// default not come back, the raise is caught by our own handler instead, and
// the caller goes on (ends with 128 + signal, or does not stop).
void raiseWithDefaultAction(int signal, sigset_t* before) noexcept {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  (void)os().sigaction(signal, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  setMask(SIG_UNBLOCK, only, before);
  (void)os().raise(signal);
}

// SIGTSTP asked for a stop: the terminal is given back as the shell expects
// it, the process stops by SIGTSTP's own action, and once continued it takes
// the terminal again.
void stopUntilContinued() {
  stopAsked = 0;
  releaseTerminalForStop();
  sigset_t before;
  raiseWithDefaultAction(SIGTSTP, &before);  // stops here until SIGCONT
  setMask(SIG_SETMASK, before, nullptr);
  setHandler(SIGTSTP, onStopSignal);
  stopAsked = 0;
  continued = 1;
}

}  // namespace

void installSignalHandlers() {
  for (int signal : kEndingSignals) {
    if (!leftIgnored(signal)) setHandler(signal, onEndingSignal);
  }
  if (!leftIgnored(SIGTSTP)) setHandler(SIGTSTP, onStopSignal);
  setHandler(SIGCONT, onContinueSignal);
  for (int signal : {SIGPIPE, SIGXFSZ}) setHandler(signal, SIG_IGN);
}

volatile std::sig_atomic_t signalNoted = 0;

void actOnSignals() {
  const int signal = recorded;
  if (signal != 0) throw Interrupted{signal};
  // Cleared before the others are looked at: a signal that comes from here
  // on is noted again.
  signalNoted = 0;
  if (stopAsked != 0) stopUntilContinued();
  if (continued != 0) {
    continued = 0;
    retakeTerminalAfterStop();
    // An ending signal while the terminal was taken again.
    if (recorded != 0) throw Interrupted{recorded};
  }
}

void interruptAsBy(int signal, int terminalFd) {
  const pid_t group = terminalFd >= 0 ? os().tcgetpgrp(terminalFd) : -1;
  // Unchecked: a group that cannot be signalled is only the program's own
  // here, and that is ended below all the same.
  if (group > 0) (void)os().kill(-group, signal);
  if (recorded == 0) recorded = signal;
  signalNoted = 1;
  throw Interrupted{recorded};
}

int recordedSignal() { return recorded; }

short waitFor(int fd, short events, std::chrono::milliseconds timeout) {
  const sigset_t watched = watchedSignals();
  sigset_t outside;
  setMask(SIG_BLOCK, watched, &outside);
  if (signalNoted != 0) {
    setMask(SIG_SETMASK, outside, nullptr);
    checkSignals();
    return 0;
  }
  pollfd watchedFd{fd, events, 0};
  timespec limit{};
  if (timeout.count() >= 0) {
    limit.tv_sec = static_cast<std::time_t>(timeout.count() / 1000);
    limit.tv_nsec = static_cast<long>(timeout.count() % 1000) * 1'000'000L;
  }
  // Inside ppoll the watched signals are let in, whatever the mask was
  // outside; one that came after the check above is pending, is delivered at
  // once, and the wait returns EINTR.
  sigset_t inside = outside;
  forEachWatchedSignal([&](int signal) { sigdelset(&inside, signal); });
  const int ready =
      os().ppoll(&watchedFd, fd >= 0 ? 1 : 0, timeout.count() >= 0 ? &limit : nullptr, &inside);
  const int saved = errno;
  setMask(SIG_SETMASK, outside, nullptr);
  checkSignals();
  // A failed wait (EINTR aside) is the descriptor's trouble: the caller's
  // next call on it says what it is.
  if (ready < 0 && saved != EINTR && saved != EAGAIN) return POLLERR;
  return ready > 0 ? watchedFd.revents : short{0};
}

void endBySignal(int signal) noexcept { raiseWithDefaultAction(signal, nullptr); }

}  // namespace arrivo
