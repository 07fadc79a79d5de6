// The terminal the program reads its keys from: its modes, taken over while
// the program runs and given back on every way out, whether the program ends
// well, fails, is ended by a signal, is stopped by SIGTSTP (and taken again
// on SIGCONT), or ends in std::terminate.
//
// There is one such terminal in a process, and the signal handling and
// std::terminate must be able to give it back from anywhere; that is why its
// state is kept here, not by the caller.
#pragma once

#include <string_view>

namespace arrivo {

// What the screen gets when it is given back: attributes reset and the
// cursor shown.
inline constexpr std::string_view kScreenReset = "\x1b[0m\x1b[?25h";

// What a program does when it is started in the background of a shell.
enum class InBackground {
  // Takes the terminal all the same; the system stops the program until it
  // is brought to the foreground, as with any terminal program (setup).
  waitForTheForeground,
  // Leaves the terminal's modes alone and does its work (a normal run): it
  // never reads the keyboard and is never stopped for writing to the screen.
  leaveTheModesAlone,
};

struct TerminalUse {
  bool isTerminal = false;  // the keyboard is a terminal
  bool keysAreOurs = false;  // ... whose modes are ours: keys come one at a time
  bool foreground = true;    // ... of which we are in the foreground, or may be
};

// Takes the terminal on inFd, when it is one: keys are read one at a time
// without echo, Ctrl-Z and flow control mean nothing (signals from the
// keyboard stay on, so Ctrl-C still interrupts), and keys typed before the
// program started are dropped. outFd is where kScreenReset goes when the
// terminal is given back for a stop.
TerminalUse takeTerminal(int inFd, int outFd, InBackground inBackground);

// Puts the terminal modes back exactly as they were and drops unread keys,
// so that none of them reaches the shell; a terminal that refuses (EINTR,
// EIO) is tried a few times. Returns 0, or the error for which the modes
// could not be put back. Safe to call more than once and from anywhere;
// never throws.
int giveTerminalBack() noexcept;

// The one fact of a stop that the screen must know: the terminal was taken
// again after a stop, so whatever the screen showed may be gone. It stays
// true until the caller has drawn its screen again and says so.
bool redrawWanted();
void redrawDone();

// For the signal handling: give the terminal back before the program stops,
// with the screen reset, and take it again after SIGCONT. Keys typed ahead
// are dropped at the stop only where a shell may read the terminal
// meanwhile, not when the program is the terminal's controlling process
// (under ssh or a getty, no shell between); taken again, nothing typed is
// dropped.
//
// The way from a stop to the screen drawn again, each step once:
//   SIGTSTP's handler notes the stop; the next look at the signals
//   (checkSignals) gives the terminal back (releaseTerminalForStop) and
//   stops the program; SIGCONT's handler notes the going on; the same look
//   takes the terminal again (retakeTerminalAfterStop), which wants the
//   screen drawn again (redrawWanted); the keyboard's next wait for a key
//   ends for that, the screen is drawn, and redrawDone.
// Taking the terminal again never looks at the signals itself, so that it
// never comes back into the look that called it: a signal meanwhile is
// acted on by that look once the terminal is taken.
void releaseTerminalForStop() noexcept;
void retakeTerminalAfterStop();

}  // namespace arrivo
