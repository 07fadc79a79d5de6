// Taking over the terminal and giving it back.
#include <cstring>

#include "console/console.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {

Console::~Console() { restoreConsole(*this); }

void openConsole(Console& console, int inFd, int outFd, InBackground inBackground) {
  console.ownIn = reopenWithoutBlocking(inFd, Access::reading);
  console.inFd = console.ownIn.fd >= 0 ? console.ownIn.fd : inFd;
  console.ownOut = reopenWithoutBlocking(outFd, Access::writing);
  console.outFd = console.ownOut.fd >= 0 ? console.ownOut.fd : outFd;
  console.restored = false;
  const TerminalUse use = takeTerminal(inFd, console.outFd, inBackground);
  console.inTerminal = use.isTerminal;
  console.mayReadKeys = !use.isTerminal || use.foreground;
}

void closeConsole(Console& console) {
  if (console.restored) return;
  console.modesError = giveTerminalBack();
  // A signal recorded meanwhile ends the program without a wait for the
  // screen: restoreConsole gives it what it takes at once.
  checkSignals();
  console.restored = true;
  console.out += kScreenReset;
  flushConsole(console);
}

void restoreConsole(Console& console) noexcept {
  if (console.restored) return;
  if (recordedSignal() == 0) {
    try {
      closeConsole(console);
      return;
    } catch (...) {
      // The screen is gone: there is nothing more to put right. Or a signal
      // came meanwhile, and the screen still gets its reset below.
      if (recordedSignal() == 0) return;
    }
  }
  console.restored = true;
  const int error = giveTerminalBack();
  if (error != 0) console.modesError = error;
  writeWithoutWaiting(console.outFd, kScreenReset);
}

std::vector<std::string> consoleWarnings(const Console& console) {
  if (console.modesError == 0) return {};
  return {"the terminal's modes could not be put back (" + errorText(console.modesError) +
          "); stty sane sets them right"};
}

void flushConsole(Console& console) {
  console.lastFlush = steadyNow();
  if (console.out.empty()) return;
  std::string pending;
  pending.swap(console.out);
  writeAll(console.outFd, pending, "the screen");
}

}  // namespace arrivo
