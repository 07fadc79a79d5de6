#include "system/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "system/file_io.h"
#include "system/os.h"
#include "system/posix.h"
#include "system/signals.h"

namespace arrivo {

namespace {

struct HeldTerminal {
  int inFd = -1;
  int outFd = -1;
  InBackground inBackground = InBackground::waitForTheForeground;
  bool taken = false;    // takeTerminal found a terminal and wanted its modes
  bool changed = false;  // its modes are ours now; saved must be put back
  bool controllingProcess = false;  // ours is the first program on the terminal: no shell takes it from us
  termios saved{};
};

// How often putting the modes back is tried before it is given up: a
// terminal may refuse once (EIO while its other side is busy) and not again.
constexpr int kModeTries = 5;

HeldTerminal held;
bool redrawIsWanted = false;

// A terminal call made again while the system cuts it short (EINTR), and
// while no ending signal has come: never a look at the signals, which may
// be what called it.
template <typename Call>
int againWhileCutShort(Call call) {
  for (;;) {
    const int result = call();
    if (result != -1 || errno != EINTR || recordedSignal() != 0) return result;
  }
}

bool inForeground(int fd) {
  // Not the controlling terminal (tcgetpgrp fails): no job control can stop
  // us for using it.
  const pid_t group = os().tcgetpgrp(fd);
  return group < 0 || group == os().getpgrp();
}

void ignoreBackgroundOutputStops() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Unchecked: without it, a shell with tostop set stops the run until it is
  // brought to the foreground, which loses nothing.
  (void)os().sigaction(SIGTTOU, &ignore, nullptr);
}

termios keysOneAtATime(termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  // Ctrl-Z would stop us with the keyboard still in our modes.
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  return modes;
}

// The modes of the moment become the ones to give back, and ours are set;
// with dropTypedKeys, keys typed before are dropped.
void takeModes(bool dropTypedKeys) {
  if (!inForeground(held.inFd) && held.inBackground == InBackground::leaveTheModesAlone) {
    ignoreBackgroundOutputStops();
    return;
  }
  // In the background, tcsetattr stops us (SIGTTOU) until the shell brings
  // us to the foreground; the call then returns EINTR and is made again.
  termios current{};
  if (againWhileCutShort([&] { return os().tcgetattr(held.inFd, &current); }) != 0) return;
  const termios ours = keysOneAtATime(current);
  if (againWhileCutShort([&] { return os().tcsetattr(held.inFd, TCSANOW, &ours); }) != 0) return;
  held.saved = current;
  held.changed = true;
  // Unchecked: should the flush fail, keys typed before are read as typed.
  if (dropTypedKeys) (void)os().tcflush(held.inFd, TCIFLUSH);
}

// Puts the saved modes back; with dropUnreadKeys, keys typed and not read
// are dropped too, so that none of them reaches the shell. Returns 0, or
// the error for which the terminal refused its modes every time: they stay
// ours, and a later call tries again. A terminal that went away (hung up:
// not even its modes can be read) has no modes to give back.
int putModesBack(bool dropUnreadKeys) noexcept {
  if (!held.changed) return 0;
  // TCSANOW, not TCSAFLUSH: that one waits for the output to drain, which a
  // stalled terminal never does, and throws away keys typed ahead.
  int error = 0;
  for (int tries = 0; tries < kModeTries; ++tries) {
    if (os().tcsetattr(held.inFd, TCSANOW, &held.saved) == 0) {
      error = 0;
      break;
    }
    error = errno;
    if (error != EINTR && error != EIO) break;
  }
  termios now{};
  if (error != 0 && os().tcgetattr(held.inFd, &now) == 0) return error;
  held.changed = false;
  if (dropUnreadKeys) (void)os().tcflush(held.inFd, TCIFLUSH);
  return 0;
}

[[noreturn]] void giveBackAndAbort() {
  (void)putModesBack(true);
  writeWithoutWaiting(held.outFd, kScreenReset);
  std::abort();
}

}  // namespace

TerminalUse takeTerminal(int inFd, int outFd, InBackground inBackground) {
  held = HeldTerminal{};
  held.inFd = inFd;
  held.outFd = outFd;
  held.inBackground = inBackground;
  redrawIsWanted = false;
  TerminalUse use;
  use.isTerminal = os().isatty(inFd) == 1;
  if (!use.isTerminal) return use;
  held.taken = true;
  held.controllingProcess = os().getsid(0) == os().getpid();
  std::set_terminate(giveBackAndAbort);
  takeModes(true);
  use.keysAreOurs = held.changed;
  use.foreground = inForeground(inFd);
  return use;
}

int giveTerminalBack() noexcept {
  const int error = putModesBack(true);
  held.taken = false;
  return error;
}

bool redrawWanted() { return redrawIsWanted; }

void redrawDone() { redrawIsWanted = false; }

void releaseTerminalForStop() noexcept {
  if (!held.taken) return;
  // As the terminal's controlling process, we have no shell that reads the
  // terminal while we are stopped: keys typed ahead are still ours once we
  // go on.
  (void)putModesBack(!held.controllingProcess);
  writeWithoutWaiting(held.outFd, kScreenReset);
}

void retakeTerminalAfterStop() {
  if (!held.taken) return;
  redrawIsWanted = true;
  // A signal that ends the program, should one come meanwhile, goes on up as
  // Interrupted to the look at the signals that asked for this.
  if (held.changed) {
    // Stopped from outside with our modes on (SIGSTOP): the shell may have
    // set its own meanwhile; ours go on again, and the modes to give back
    // stay those from before.
    const termios ours = keysOneAtATime(held.saved);
    (void)againWhileCutShort([&] { return os().tcsetattr(held.inFd, TCSANOW, &ours); });
  } else {
    // Keys typed since are meant for us.
    takeModes(false);
  }
}

}  // namespace arrivo
