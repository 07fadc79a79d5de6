// A console whose keyboard and screen are pipes, as in an unattended run:
// the test types into one pipe and reads what the console wrote from the
// other.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/keyboard.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo::test {

struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;

  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    readEnd = fds[0];
    writeEnd = fds[1];
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (readEnd >= 0) ::close(readEnd);
    readEnd = -1;
  }
  void closeWrite() {
    if (writeEnd >= 0) ::close(writeEnd);
    writeEnd = -1;
  }
};

struct PipeConsole : testing::Test {
  // Declared before the console, so the console is restored while its pipes
  // are still open.
  Pipe keyboard;
  Pipe screen;
  Console console;

  void SetUp() override {
    ::fcntl(screen.readEnd, F_SETFL, O_NONBLOCK);
    openConsole(console, keyboard.readEnd, screen.writeEnd);
  }

  // Types bytes; with endInput the keyboard is closed after them.
  void type(std::string_view bytes, bool endInput = true) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(keyboard.writeEnd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("cannot type into the keyboard pipe");
      done += static_cast<std::size_t>(n);
    }
    if (endInput) keyboard.closeWrite();
  }

  // What reached the screen so far, without flushing the console.
  std::string shown() {
    std::string out;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(screen.readEnd, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Everything the console has written, its buffer flushed first.
  std::string written() {
    flushConsole(console);
    return shown();
  }
};

}  // namespace arrivo::test
