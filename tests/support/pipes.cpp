/*
 * Moves bytes through descriptors under a deadline. writeAll, readToEnd and readUntil fix the
 * deadline once at their start and poll with the time that is left, so many small transfers cannot
 * stretch the limit. Reading rests on readOnce, which makes at most one poll and one read; its
 * callers decide whether to go on, return or give up.
 */
#include "support/pipes.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace arrivo::test {

namespace {

using Clock = std::chrono::steady_clock;

// A marker no program under test writes.
constexpr std::string_view kMarker = "\x01<end of the test's output>\x01";

// Never negative, because poll takes a negative timeout as a wait without end. The cast rounds
// down: 0.7 ms left gives 0, a poll that does not wait.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point deadlineIn(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// nothing stands for a timeout and for an interrupted call alike, so a caller with a limit must
// look at the clock itself.
enum class Got { bytes, end, nothing };

// One read of what is waiting, after waiting up to timeoutMs for it.
Got readOnce(int fd, std::string& out, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  // A hang-up or an error also makes poll return 1, so only the read below tells bytes from the
  // end.
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) return Got::nothing;
    throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
  }
  if (ready == 0) return Got::nothing;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
    return Got::bytes;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Got::nothing;
  // 0: end of file; EIO: a pseudo-terminal whose other side is closed.
  return Got::end;
}

// Makes control bytes readable in a failure message: CR is 13, 13 >> 4 is 0 and 13 & 15 is 13,
// which gives \x0d.
std::string shown(const std::string& bytes) {
  std::string text;
  for (char c : bytes) {
    // Where char is signed, a byte from 128 up would be negative and pass for a control byte.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      text += "\\x" + std::string(1, "0123456789abcdef"[byte >> 4]) + "0123456789abcdef"[byte & 15];
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

Pipe::Pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
  readEnd = fds[0];
  writeEnd = fds[1];
}

Pipe::~Pipe() {
  closeRead();
  closeWrite();
}

// The -1 keeps a second call, or the destructor, from closing a descriptor number that has been
// given out again since.
void Pipe::closeRead() {
  if (readEnd >= 0) ::close(readEnd);
  readEnd = -1;
}

void Pipe::closeWrite() {
  if (writeEnd >= 0) ::close(writeEnd);
  writeEnd = -1;
}

void writeAll(int fd, std::string_view bytes, double timeoutSeconds) {
  const auto deadline = deadlineIn(timeoutSeconds);
  std::size_t done = 0;
  while (done < bytes.size()) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, millisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) throw std::runtime_error("cannot write all the bytes in time");
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      // A write may take only part of the bytes; the next round goes on from done.
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
    }
  }
}

std::string readWaiting(int fd) {
  std::string out;
  // Stops at the end of the input as well as when nothing waits, and the caller cannot tell the
  // two apart.
  while (readOnce(fd, out, 0) == Got::bytes) {
  }
  return out;
}

std::string readToEnd(int fd, double timeoutSeconds) {
  const auto deadline = deadlineIn(timeoutSeconds);
  std::string out;
  for (;;) {
    // The end is looked for before the clock, so output that ends just at the deadline is still
    // returned.
    if (readOnce(fd, out, millisecondsLeft(deadline)) == Got::end) return out;
    if (Clock::now() >= deadline)
      throw std::runtime_error("the output did not end within the time limit; it was: " + shown(out));
  }
}

std::string readUntil(int fd, std::string_view text, double timeoutSeconds) {
  const auto deadline = deadlineIn(timeoutSeconds);
  std::string out;
  // Searches everything read so far, since text may be split over two reads.
  while (out.find(text) == std::string::npos) {
    const Got got = readOnce(fd, out, millisecondsLeft(deadline));
    if (got == Got::end && out.find(text) == std::string::npos)
      throw std::runtime_error("the output ended before \"" + shown(std::string(text)) + "\": " + shown(out));
    // Bytes that arrive at the deadline are still searched before giving up.
    if (got != Got::bytes && Clock::now() >= deadline)
      throw std::runtime_error("no \"" + shown(std::string(text)) + "\" within the time limit in: " + shown(out));
  }
  return out;
}

std::string readUpToMarker(int readFd, int writeFd, double timeoutSeconds) {
  writeAll(writeFd, kMarker, timeoutSeconds);
  std::string out = readUntil(readFd, kMarker, timeoutSeconds);
  const std::size_t at = out.find(kMarker);
  // More bytes here mean that something wrote to the terminal after the marker. With "ab" before
  // the marker, at is 2 and the resize leaves "ab".
  if (at + kMarker.size() != out.size())
    throw std::runtime_error("bytes after the marker: " + shown(out.substr(at + kMarker.size())));
  out.resize(at);
  return out;
}

}  // namespace arrivo::test
