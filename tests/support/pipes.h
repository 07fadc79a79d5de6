// Pipes and pseudo-terminals as a test's keyboard and screen: bytes typed
// into one end, and what the program wrote read back from the other.
//
//   Pipe keys, screen;
//   writeAll(keys.writeEnd, "x");
//   ... the program writes to screen.writeEnd ...
//   screen.closeWrite();
//   EXPECT_EQ(readToEnd(screen.readEnd, 10), expected);
//
// Nothing here waits without a time limit, and nothing waits on time alone:
// each read ends at a state the bytes show (their end, a text, a marker).
// Running out of time throws std::runtime_error, which fails the test with
// what had come so far.
#pragma once

#include <string>
#include <string_view>

namespace arrivo::test {

// Both ends close-on-exec, closed on destruction.
struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;

  Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe();
  void closeRead();
  void closeWrite();
};

// Writes every byte, waiting while the other end is full; throws when the
// other end is gone or the bytes do not go in within timeoutSeconds.
void writeAll(int fd, std::string_view bytes, double timeoutSeconds = 10);

// What can be read from fd at once, without waiting for more: for a pipe,
// everything written to it so far.
std::string readWaiting(int fd);

// Everything until the writing side has closed: end of file on a pipe, EIO
// on a pseudo-terminal's master once its other side is closed.
std::string readToEnd(int fd, double timeoutSeconds);

// Reads fd until what was read holds text; returns all of it, with whatever
// came in the same read after text.
std::string readUntil(int fd, std::string_view text, double timeoutSeconds);

// For a pseudo-terminal, whose bytes reach the master side some time after
// they were written: writes a marker to writeFd (the terminal side), and
// returns what came out of readFd (the master) before the marker, that is
// everything written to the terminal before it.
std::string readUpToMarker(int readFd, int writeFd, double timeoutSeconds);

}  // namespace arrivo::test
