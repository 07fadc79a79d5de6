#include "console/keyboard.h"

#include <csignal>

#include "system/clock.h"
#include "system/failure.h"
#include "system/signals.h"
#include "system/terminal.h"

namespace arrivo {

namespace {

constexpr std::size_t kMaxAnswer = 255;
constexpr char kBell = 7;
constexpr int kEscape = 27;
constexpr int kCtrlC = 3;
// What readByte gives instead of a byte.
constexpr int kEndOfInput = -1;
constexpr int kNoByteYet = -2;  // a wait that is not kForever ran out
constexpr int kResumed = -3;    // the program was stopped and continued: the screen is to be drawn again
// How long the rest of an escape sequence may take to come in.
constexpr std::chrono::milliseconds kSequenceWait{50};

// One byte from the keyboard or the redirected input, or one of the values
// above. Only a wait for ever is ended by kResumed; a shorter one leaves the
// redraw for the next.
int readByte(Console& console, std::chrono::milliseconds wait = kForever) {
  if (console.pendingByte >= 0) {
    const int byte = console.pendingByte;
    console.pendingByte = -1;
    return byte;
  }
  for (;;) {
    if (redrawWanted() && wait == kForever) return kResumed;
    const short ready = waitFor(console.inFd, kReadable, wait);
    if (ready == 0) {
      if (wait != kForever) return kNoByteYet;
      // A wait for ever ends early only for a signal, and a stream of them
      // must not keep the keys already typed from being read: where a read
      // never waits, one is made all the same.
      if (console.ownIn.fd < 0) continue;
    } else if ((ready & kNoDescriptor) != 0) {
      return kEndOfInput;
    }
    char byte = 0;
    const KeysRead got = readWhatIsWaiting(console.inFd, &byte, 1);
    if (got.count == 1) return static_cast<unsigned char>(byte);
    if (got.ended) return kEndOfInput;
    if (got.error != 0) failWithError("cannot read the keyboard", got.error);
  }
}

// Swallows the rest of an escape sequence after ESC (arrow keys send
// ESC [ A, function keys ESC O P or ESC [ 1 5 ~). A lone ESC is dropped.
void swallowEscapeSequence(Console& console) {
  const int next = readByte(console, kSequenceWait);
  if (next != '[' && next != 'O') {
    if (next >= 0 && next != kEscape) console.pendingByte = next;
    return;
  }
  for (;;) {
    const int byte = readByte(console, kSequenceWait);
    if (byte < 0) return;
    if (byte >= 0x40 && byte <= 0x7E) return;  // the final byte
    if (byte < 0x20 || byte > 0x7E) {
      console.pendingByte = byte;
      return;
    }
  }
}

// An answer being typed: its bytes and where its first byte stands.
struct Answer {
  Cursor start;
  std::string line;
};

// Echoes one byte at its place and keeps the cursor after it, moving to the
// next row explicitly rather than trusting the terminal's wrap.
void echo(Console& console, Answer& answer, char byte) {
  console.out += byte;
  answer.line += byte;
  const Cursor next = advance(answer.start, answer.line.size());
  if (next.column == 1) moveTo(console, next);
}

void eraseLast(Console& console, Answer& answer) {
  if (answer.line.empty()) return;
  answer.line.pop_back();
  const Cursor at = advance(answer.start, answer.line.size());
  moveTo(console, at);
  console.out += ' ';
  moveTo(console, at);
}

void tabToNextStop(Console& console, Answer& answer) {
  const std::size_t blanks = 8 - answer.line.size() % 8;
  if (answer.line.size() + blanks > kMaxAnswer) {
    // Like any key that would make the line too long.
    console.out += kBell;
    return;
  }
  for (std::size_t i = 0; i < blanks; ++i) echo(console, answer, ' ');
}

void typeByte(Console& console, Answer& answer, int byte) {
  if (byte == '"') {
    // arrivo.cfg cannot carry a double quote inside a value.
    if (console.inTerminal) console.out += kBell;
    return;
  }
  if (answer.line.size() >= kMaxAnswer) {
    console.out += kBell;
    return;
  }
  echo(console, answer, static_cast<char>(byte));
}

// After a CR from a pipe or a file, an LF may follow at once or come in
// later; either way it belongs to this line.
void takeLineFeedAfterCr(Console& console) {
  if (console.inTerminal) return;
  const int next = readByte(console, std::chrono::milliseconds(0));
  if (next == kNoByteYet) console.lineFeedEndsLastLine = true;
  if (next >= 0 && next != '\n') console.pendingByte = next;
}

// Handles one key; true when it ends the line.
bool editWith(Console& console, Answer& answer, int byte) {
  // The key ends the program the way the signal it stands for would.
  if (byte == kCtrlC) interruptAsBy(SIGINT, console.inTerminal ? console.inFd : -1);
  if (byte == '\n') return true;
  if (byte == '\r') {
    takeLineFeedAfterCr(console);
    return true;
  }
  if (byte == kEscape) {
    swallowEscapeSequence(console);
  } else if (byte == 0x7F || byte == 0x08) {
    eraseLast(console, answer);
  } else if (byte == '\t') {
    tabToNextStop(console, answer);
  } else if (byte >= 32) {
    typeByte(console, answer, byte);
  }  // other control keys mean nothing here
  return false;
}

// The screen of the question again, after a stop: whatever was there may be
// gone. The answer so far is echoed again in the colours it was typed in.
void drawAgain(Console& console, const Answer& answer, const std::function<void()>& drawQuestion) {
  const int foreground = console.foreground;
  const int background = console.background;
  clearScreen(console);
  if (drawQuestion) drawQuestion();
  setColor(console, foreground, background);
  moveTo(console, answer.start);
  Answer again{answer.start, {}};
  for (char byte : answer.line) echo(console, again, byte);
}

}  // namespace

std::string readLine(Console& console, const std::function<void()>& drawQuestion) {
  Answer answer{Cursor{console.row, console.column}, {}};
  bool sawAny = false;
  for (;;) {
    flushConsole(console);
    const int byte = readByte(console);
    if (byte == kResumed) {
      drawAgain(console, answer, drawQuestion);
      redrawDone();
      continue;
    }
    if (byte == kEndOfInput) {
      // The end of a terminal's input is its hang-up, which confirms
      // nothing; a pipe's last line may lack its line end.
      if (console.inTerminal) fail("the terminal went away before the answer was confirmed");
      if (!sawAny) fail("the input ended before the answer");
      break;
    }
    if (byte == '\n' && console.lineFeedEndsLastLine) {
      // The second half of a CR LF that came in after the CR.
      console.lineFeedEndsLastLine = false;
      continue;
    }
    console.lineFeedEndsLastLine = false;
    sawAny = true;
    if (editWith(console, answer, byte)) break;
  }
  const Cursor end = advance(answer.start, answer.line.size());
  console.row = end.row > kScreenRows ? kScreenRows : end.row;
  console.column = end.column;
  flushConsole(console);
  return answer.line;
}

void pauseSeconds(Console& console, int seconds) {
  flushConsole(console);
  if (console.pendingByte >= 0) {
    // A key read ahead by readLine is already waiting.
    console.pendingByte = -1;
    return;
  }
  const SteadyTime deadline = steadyNow() + std::chrono::seconds(seconds);
  // At end of input nothing more will come, and a run in the background may
  // not read the terminal: then the pause just waits out its time.
  bool noKeys = !console.mayReadKeys;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steadyNow());
    if (left.count() <= 0) return;
    const short ready = waitFor(noKeys ? -1 : console.inFd, kReadable, left);
    if (ready == 0) continue;
    if ((ready & (kNoDescriptor | kFailedDescriptor)) != 0) {
      noKeys = true;
      continue;
    }
    char key[64];
    const KeysRead got = readWhatIsWaiting(console.inFd, key, console.inTerminal ? sizeof key : 1);
    if (got.count > 0) return;  // the key (and the rest of its sequence) is consumed
    if (got.ended || got.error != 0) noKeys = true;
  }
}
}  // namespace arrivo
