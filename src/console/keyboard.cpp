#include "console/keyboard.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {

namespace {

constexpr std::size_t kMaxAnswer = 255;
constexpr char kBell = 7;
constexpr int kEscape = 27;
constexpr int kCtrlC = 3;
constexpr int kEndOfInput = -1;
constexpr int kNoByteYet = -2;
// How long the rest of an escape sequence may take to come in.
constexpr std::chrono::milliseconds kSequenceWait{50};

// A read of what is waiting: the byte count, 0 at end of input, -1 when
// nothing can be read any more (a terminal that went away).
ssize_t readWaiting(int fd, unsigned char* bytes, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, bytes, size);
    if (n >= 0) return n;
    if (errno == EINTR) {
      checkInterrupt();
    } else if (errno == EAGAIN) {
      return -2;
    } else {
      return -1;
    }
  }
}

// One byte from the keyboard or the redirected input: a byte, kEndOfInput, or
// (with a wait that is not kForever) kNoByteYet when nothing came in time.
int readByte(Console& console, std::chrono::milliseconds wait = kForever) {
  if (console.pendingByte >= 0) {
    const int byte = console.pendingByte;
    console.pendingByte = -1;
    return byte;
  }
  for (;;) {
    const short ready = waitFor(console.inFd, POLLIN, wait);
    if (ready == 0) {
      if (wait == kForever) continue;
      return kNoByteYet;
    }
    if ((ready & POLLNVAL) != 0) return kEndOfInput;
    unsigned char byte = 0;
    const ssize_t n = readWaiting(console.inFd, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return kEndOfInput;
    if (n == -1) failWithErrno("cannot read the keyboard");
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
  Text line;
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
  if (byte == kCtrlC) throw Interrupted{SIGINT};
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

}  // namespace

Text readLine(Console& console) {
  Answer answer{Cursor{console.row, console.column}, {}};
  bool sawAny = false;
  for (;;) {
    flushConsole(console);
    const int byte = readByte(console);
    if (byte == kEndOfInput) {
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
  console.row = end.row > 25 ? 25 : end.row;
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
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  bool inputEnded = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    // At end of input nothing more will come: just wait out the time.
    const short ready = waitFor(inputEnded ? -1 : console.inFd, POLLIN, left);
    if (ready == 0) continue;
    if ((ready & (POLLNVAL | POLLERR)) != 0) {
      inputEnded = true;
      continue;
    }
    unsigned char key[64];
    const ssize_t got = readWaiting(console.inFd, key, console.inTerminal ? sizeof key : 1);
    if (got > 0) return;  // the key (and the rest of its sequence) is consumed
    if (got != -2) inputEnded = true;
  }
}

}  // namespace arrivo
