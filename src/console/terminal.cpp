// Taking over the terminal and giving it back.
#include <unistd.h>

#include "console/console.h"
#include "system/signals.h"

namespace arrivo {

namespace {

constexpr std::string_view kResetAttributes = "\x1b[0m\x1b[?25h";

void putModesBack(Console& console) noexcept {
  if (!console.modesChanged) return;
  console.modesChanged = false;
  // TCSANOW, not TCSAFLUSH: that one waits for the output to drain, which a
  // stalled terminal never does. Keys typed and not read are dropped all the
  // same, so that none of them reaches the shell.
  ::tcsetattr(console.inFd, TCSANOW, &console.savedModes);
  ::tcflush(console.inFd, TCIFLUSH);
}

}  // namespace

Console::~Console() { restoreConsole(*this); }

void openConsole(Console& console, int inFd, int outFd) {
  console.inFd = inFd;
  console.ownOut = reopenForWritingWithoutBlocking(outFd);
  console.outFd = console.ownOut.fd >= 0 ? console.ownOut.fd : outFd;
  console.restored = false;
  console.inTerminal = ::isatty(inFd) == 1;
  if (console.inTerminal && ::tcgetattr(inFd, &console.savedModes) == 0) {
    termios modes = console.savedModes;
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    // Ctrl-Z would stop us with the keyboard still in our modes.
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    if (::tcsetattr(inFd, TCSANOW, &modes) == 0) {
      console.modesChanged = true;
      ::tcflush(inFd, TCIFLUSH);
    }
  }
}

void restoreConsole(Console& console) noexcept {
  if (console.restored) return;
  console.restored = true;
  putModesBack(console);
  if (recordedSignal() != 0) {
    writeWithoutWaiting(console.outFd, kResetAttributes);
    return;
  }
  try {
    console.out += kResetAttributes;
    flushConsole(console);
  } catch (...) {
    // The screen is gone or a signal came meanwhile; the caller looks at the
    // recorded signal, and there is nothing more to put right here.
  }
}

void flushConsole(Console& console) {
  console.lastFlush = std::chrono::steady_clock::now();
  if (console.out.empty()) return;
  std::string pending;
  pending.swap(console.out);
  writeAll(console.outFd, pending, "the screen");
}

}  // namespace arrivo
