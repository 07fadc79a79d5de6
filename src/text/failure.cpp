/*
 * Turns errors into thrown Failure values and caught signals into one recorded number, which
 * ordinary code polls with checkInterrupt() and raises as Interrupted.
 */
#include "text/failure.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace arrivo {

namespace {

volatile std::sig_atomic_t recordedSignal = 0;

extern "C" void onSignal(int signal) {
  // The first signal wins: SIGINT followed by SIGTERM leaves SIGINT recorded.
  if (recordedSignal == 0) recordedSignal = signal;
}

}  // namespace

void fail(std::string reason) { throw Failure{std::move(reason)}; }

void failWithErrno(const std::string& reason) {
  // Copied first, because building the message may allocate and change errno.
  int saved = errno;
  fail(reason + ": " + std::strerror(saved));
}

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : {SIGPIPE, SIGXFSZ}) sigaction(signal, &ignore, nullptr);
}

void checkInterrupt() {
  int signal = recordedSignal;
  // The record stays set, so later calls throw again until it is reset to 0.
  if (signal != 0) throw Interrupted{signal};
}

int pendingSignal() { return recordedSignal; }

void recordSignal(int signal) { recordedSignal = signal; }

void clearPendingSignal() { recordedSignal = 0; }

}  // namespace arrivo
