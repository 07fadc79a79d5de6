// Taking over the terminal and giving it back.
#include "console/console.h"
#include "system/signals.h"

namespace arrivo {

Console::~Console() { restoreConsole(*this); }

void openConsole(Console& console, int inFd, int outFd, InBackground inBackground) {
  console.inFd = inFd;
  console.ownOut = reopenForWritingWithoutBlocking(outFd);
  console.outFd = console.ownOut.fd >= 0 ? console.ownOut.fd : outFd;
  console.restored = false;
  const TerminalUse use = takeTerminal(inFd, console.outFd, inBackground);
  console.inTerminal = use.isTerminal;
  console.mayReadKeys = !use.isTerminal || use.foreground;
}

void restoreConsole(Console& console) noexcept {
  if (console.restored) return;
  console.restored = true;
  giveTerminalBack();
  if (recordedSignal() != 0) {
    writeWithoutWaiting(console.outFd, kScreenReset);
    return;
  }
  try {
    console.out += kScreenReset;
    flushConsole(console);
  } catch (...) {
    // The screen is gone, or a signal came meanwhile: then the reset goes
    // out as it does above, without waiting, and the caller looks at the
    // recorded signal.
    if (recordedSignal() != 0) writeWithoutWaiting(console.outFd, kScreenReset);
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
