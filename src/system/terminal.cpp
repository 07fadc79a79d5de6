#include "system/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <termios.h>
#include <unistd.h>

#include "system/file_io.h"
#include "system/os.h"
#include "system/retry.h"

namespace arrivo {

namespace {

struct HeldTerminal {
  int inFd = -1;
  int outFd = -1;
  InBackground inBackground = InBackground::waitForTheForeground;
  bool taken = false;    // takeTerminal found a terminal and wanted its modes
  bool changed = false;  // its modes are ours now; saved must be put back
  termios saved{};
};

HeldTerminal held;
bool redrawWanted = false;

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

// The modes of the moment become the ones to give back, and ours are set.
void takeModes() {
  if (!inForeground(held.inFd) && held.inBackground == InBackground::leaveTheModesAlone) {
    ignoreBackgroundOutputStops();
    return;
  }
  // In the background, tcsetattr stops us (SIGTTOU) until the shell brings
  // us to the foreground; the call then returns EINTR and is made again.
  termios current{};
  if (retrying(-1, 0, [&] { return os().tcgetattr(held.inFd, &current); }) != 0) return;
  const termios ours = keysOneAtATime(current);
  if (retrying(-1, 0, [&] { return os().tcsetattr(held.inFd, TCSANOW, &ours); }) != 0) return;
  held.saved = current;
  held.changed = true;
  // Unchecked: should the flush fail, keys typed before are read as typed.
  (void)os().tcflush(held.inFd, TCIFLUSH);
}

void putModesBack() noexcept {
  if (!held.changed) return;
  held.changed = false;
  // TCSANOW, not TCSAFLUSH: that one waits for the output to drain, which a
  // stalled terminal never does. A signal's EINTR is tried again; no other
  // result is checked: on the way out nothing better can be done with a
  // terminal that refuses.
  while (os().tcsetattr(held.inFd, TCSANOW, &held.saved) != 0 && errno == EINTR) {
  }
  // Keys typed and not read are dropped, so that none of them reaches the
  // shell.
  (void)os().tcflush(held.inFd, TCIFLUSH);
}

[[noreturn]] void giveBackAndAbort() {
  putModesBack();
  writeWithoutWaiting(held.outFd, kScreenReset);
  std::abort();
}

}  // namespace

TerminalUse takeTerminal(int inFd, int outFd, InBackground inBackground) {
  held = HeldTerminal{};
  held.inFd = inFd;
  held.outFd = outFd;
  held.inBackground = inBackground;
  redrawWanted = false;
  TerminalUse use;
  use.isTerminal = os().isatty(inFd) == 1;
  if (!use.isTerminal) return use;
  held.taken = true;
  std::set_terminate(giveBackAndAbort);
  takeModes();
  use.keysAreOurs = held.changed;
  use.foreground = inForeground(inFd);
  return use;
}

void giveTerminalBack() noexcept {
  putModesBack();
  held.taken = false;
}

bool takeRedrawRequest() {
  const bool wanted = redrawWanted;
  redrawWanted = false;
  return wanted;
}

void releaseTerminalForStop() noexcept {
  if (!held.taken) return;
  putModesBack();
  writeWithoutWaiting(held.outFd, kScreenReset);
}

void retakeTerminalAfterStop() {
  if (!held.taken) return;
  redrawWanted = true;
  // A signal that ends the program, should one come meanwhile, goes on up as
  // Interrupted to the look at the signals that asked for this.
  if (held.changed) {
    // Stopped from outside with our modes on (SIGSTOP): the shell may have
    // set its own meanwhile; ours go on again, and the modes to give back
    // stay those from before.
    const termios ours = keysOneAtATime(held.saved);
    (void)retrying(-1, 0, [&] { return os().tcsetattr(held.inFd, TCSANOW, &ours); });
  } else {
    takeModes();
  }
}

}  // namespace arrivo
