#include "console/console.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "text/failure.h"
#include "text/file_io.h"

namespace arrivo {

namespace {

constexpr std::size_t kMaxAnswer = 255;
constexpr char kBell = 7;
constexpr char kEscape = 27;
constexpr int kCtrlC = 3;
constexpr int kEndOfInput = -1;
constexpr int kNoByteYet = -2;
constexpr auto kFlushInterval = std::chrono::milliseconds(100);

// Text-mode colour number to the ANSI colour digit: the PC palette orders
// blue-green-cyan-red, ANSI orders red-green-yellow-blue.
constexpr int kAnsiDigit[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Waits up to timeoutMs (-1: for ever) for fd to become readable.
bool waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int n = ::poll(&p, 1, timeoutMs);
    if (n >= 0) return n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if (errno != EINTR) return false;
    checkInterrupt();
  }
}

// One byte from the keyboard or the redirected input: a byte, kEndOfInput, or
// (with waitMs >= 0) kNoByteYet when nothing came in time.
int readByte(Console& console, int waitMs = -1) {
  if (console.pendingByte >= 0) {
    int byte = console.pendingByte;
    console.pendingByte = -1;
    return byte;
  }
  if (waitMs >= 0 && !waitReadable(console.inFd, waitMs)) return kNoByteYet;
  for (;;) {
    unsigned char byte = 0;
    ssize_t n = ::read(console.inFd, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return kEndOfInput;
    if (errno == EINTR) {
      checkInterrupt();
      continue;
    }
    if (errno == EAGAIN) {
      waitReadable(console.inFd, -1);
      continue;
    }
    failWithErrno("cannot read the keyboard");
  }
}

// Swallows the rest of an escape sequence after ESC (arrow keys send
// ESC [ A, function keys ESC O P or ESC [ 1 5 ~). A lone ESC is dropped.
void swallowEscapeSequence(Console& console) {
  int next = readByte(console, 50);
  if (next != '[' && next != 'O') {
    if (next >= 0 && next != kEscape) console.pendingByte = next;
    return;
  }
  for (;;) {
    int byte = readByte(console, 50);
    if (byte < 0) return;
    if (byte >= 0x40 && byte <= 0x7E) return;  // the final byte
    if (byte < 0x20 || byte > 0x7E) {
      console.pendingByte = byte;
      return;
    }
  }
}

struct Cursor {
  int row;
  int column;
};

Cursor advance(Cursor start, std::size_t count) {
  int offset = start.column - 1 + static_cast<int>(count);
  return Cursor{start.row + offset / 80, offset % 80 + 1};
}

void moveTo(Console& console, Cursor at) {
  if (at.row > 25) at.row = 25;
  console.out += "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.column) + "H";
  console.row = at.row;
  console.column = at.column;
}

// The colours as set, every one explicit: the terminal's own default colours
// are never relied on.
void appendColours(Console& console) {
  bool blink = console.foreground >= 16;
  int colour = console.foreground % 16;
  int code = (colour >= 8 ? 90 : 30) + kAnsiDigit[colour % 8];
  console.out += "\x1b[0;";
  if (blink) console.out += "5;";
  console.out += std::to_string(code) + ";" + std::to_string(40 + kAnsiDigit[console.background]) + "m";
}

void appendText(Console& console, std::string_view text) {
  console.out.append(text);
  Cursor at = advance(Cursor{console.row, console.column}, text.size());
  console.row = at.row > 25 ? 25 : at.row;
  console.column = at.column;
}

// A person watching must see the screen move while the program works, and
// a write per line would be wasted on a scan that rewrites a row thousands of
// times a second.
void flushNowAndThen(Console& console) {
  if (std::chrono::steady_clock::now() - console.lastFlush >= kFlushInterval) flushConsole(console);
}

}  // namespace

Console::~Console() { restoreConsole(*this); }

void openConsole(Console& console, int inFd, int outFd) {
  console.inFd = inFd;
  console.outFd = outFd;
  console.restored = false;
  console.inTerminal = ::isatty(inFd) == 1;
  console.outTerminal = ::isatty(outFd) == 1;
  if (console.inTerminal && ::tcgetattr(inFd, &console.savedModes) == 0) {
    termios modes = console.savedModes;
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    // Ctrl-Z would stop us with the keyboard still in our modes.
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    if (::tcsetattr(inFd, TCSAFLUSH, &modes) == 0) console.modesChanged = true;
  }
}

void restoreConsole(Console& console) noexcept {
  if (console.restored) return;
  console.restored = true;
  try {
    console.out += "\x1b[0m\x1b[?25h";
    std::string pending;
    pending.swap(console.out);
    std::size_t done = 0;
    while (done < pending.size()) {
      ssize_t n = ::write(console.outFd, pending.data() + done, pending.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  } catch (...) {
  }
  if (console.modesChanged) {
    ::tcsetattr(console.inFd, TCSAFLUSH, &console.savedModes);
    console.modesChanged = false;
  }
}

void flushConsole(Console& console) {
  console.lastFlush = std::chrono::steady_clock::now();
  if (console.out.empty()) return;
  std::string pending;
  pending.swap(console.out);
  writeAll(console.outFd, pending, "the screen");
}

void clearScreen(Console& console) {
  // The erase takes the current background; the colours stay as set.
  appendColours(console);
  console.out += "\x1b[2J\x1b[H";
  console.row = 1;
  console.column = 1;
}

void setColor(Console& console, int foreground, int background) {
  if (foreground < 0 || foreground > 31) fail("colour out of range: " + std::to_string(foreground));
  if (background < -1 || background > 7) fail("background out of range: " + std::to_string(background));
  console.foreground = foreground;
  if (background >= 0) console.background = background;
  appendColours(console);
}

void locate(Console& console, int row, int column) {
  if (row < 1 || row > 25 || column < 1 || column > 80)
    fail("position out of range: " + std::to_string(row) + "," + std::to_string(column));
  moveTo(console, Cursor{row, column});
}

void writeText(Console& console, std::string_view text) {
  appendText(console, text);
  flushNowAndThen(console);
}

void writeLine(Console& console, std::string_view text) {
  appendText(console, text);
  console.out += "\r\n";
  if (console.column != 1 || text.empty()) console.row = console.row < 25 ? console.row + 1 : 25;
  console.column = 1;
  flushNowAndThen(console);
}

void writeLineAt(Console& console, int row, int column, int foreground, std::string_view text) {
  setColor(console, foreground, 0);
  locate(console, row, column);
  writeLine(console, text);
}

namespace {

// Echoes one byte of an answer at its place and keeps the cursor after it,
// moving to the next row explicitly rather than trusting the terminal's wrap.
void echoByte(Console& console, Cursor start, std::size_t index, char byte) {
  console.out += byte;
  Cursor next = advance(start, index + 1);
  if (next.column == 1) moveTo(console, next);
}

void eraseByte(Console& console, Cursor start, std::size_t index) {
  Cursor at = advance(start, index);
  moveTo(console, at);
  console.out += ' ';
  moveTo(console, at);
}

}  // namespace

Text readLine(Console& console) {
  const Cursor start{console.row, console.column};
  Text line;
  bool sawAny = false;
  for (;;) {
    flushConsole(console);
    int byte = readByte(console);
    if (byte == kEndOfInput) {
      if (!sawAny) fail("end of input before an answer");
      break;
    }
    sawAny = true;
    if (byte == kCtrlC) throw Interrupted{SIGINT};
    if (byte == '\n' && console.lineFeedEndsLastLine) {
      // The second half of a CR LF that came in after the CR.
      console.lineFeedEndsLastLine = false;
      sawAny = false;
      continue;
    }
    console.lineFeedEndsLastLine = false;
    if (byte == '\n') break;
    if (byte == '\r') {
      if (!console.inTerminal) {
        int next = readByte(console, 0);
        if (next == kNoByteYet) console.lineFeedEndsLastLine = true;
        if (next >= 0 && next != '\n') console.pendingByte = next;
      }
      break;
    }
    if (byte == kEscape) {
      swallowEscapeSequence(console);
      continue;
    }
    if (byte == 0x7F || byte == 0x08) {
      if (!line.empty()) {
        line.pop_back();
        eraseByte(console, start, line.size());
      }
      continue;
    }
    if (byte == '\t') {
      std::size_t blanks = 8 - line.size() % 8;
      if (line.size() + blanks > kMaxAnswer) {
        // Like any key that would make the line too long.
        console.out += kBell;
        continue;
      }
      for (std::size_t i = 0; i < blanks; ++i) {
        echoByte(console, start, line.size(), ' ');
        line += ' ';
      }
      continue;
    }
    if (byte < 32) continue;  // other control keys mean nothing here
    if (byte == '"') {
      // arrivo.cfg cannot carry a double quote inside a value.
      if (console.inTerminal) console.out += kBell;
      continue;
    }
    if (line.size() >= kMaxAnswer) {
      console.out += kBell;
      continue;
    }
    echoByte(console, start, line.size(), static_cast<char>(byte));
    line += static_cast<char>(byte);
  }
  Cursor end = advance(start, line.size());
  console.row = end.row > 25 ? 25 : end.row;
  console.column = end.column;
  flushConsole(console);
  return line;
}

void pauseSeconds(Console& console, int seconds) {
  flushConsole(console);
  if (console.pendingByte >= 0) {
    // A key read ahead by readLine is already waiting.
    console.pendingByte = -1;
    return;
  }
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  bool inputEnded = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    if (inputEnded) {
      // Nothing more will come: just wait out the time.
      pollfd none{-1, 0, 0};
      if (::poll(&none, 0, static_cast<int>(left)) < 0 && errno == EINTR) checkInterrupt();
      continue;
    }
    pollfd p{console.inFd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0) {
      if (errno == EINTR) {
        checkInterrupt();
        continue;
      }
      inputEnded = true;
      continue;
    }
    if (n == 0) return;
    if ((p.revents & POLLNVAL) != 0) {
      inputEnded = true;
      continue;
    }
    unsigned char key[64];
    ssize_t got = ::read(console.inFd, key, console.inTerminal ? sizeof key : 1);
    if (got > 0) return;  // the key (and the rest of its sequence) is consumed
    if (got < 0 && errno == EINTR) {
      checkInterrupt();
      continue;
    }
    inputEnded = true;
  }
}

}  // namespace arrivo
