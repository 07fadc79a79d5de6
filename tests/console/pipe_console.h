// A console whose keyboard and screen are pipes, as in an unattended run:
// the test types into one pipe and reads what the console wrote from the
// other.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/keyboard.h"
#include "support/pipes.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo::test {

struct PipeConsole : testing::Test {
  // Declared before the console, so the console is restored while its pipes
  // are still open.
  Pipe keyboard;
  Pipe screen;
  Console console;

  void SetUp() override { openConsole(console, keyboard.readEnd, screen.writeEnd); }

  // Types bytes; with endInput the keyboard is closed after them.
  void type(std::string_view bytes, bool endInput = true) {
    writeAll(keyboard.writeEnd, bytes);
    if (endInput) keyboard.closeWrite();
  }

  // What reached the screen so far, without flushing the console.
  std::string shown() { return readWaiting(screen.readEnd); }

  // Everything the console has written, its buffer flushed first.
  std::string written() {
    flushConsole(console);
    return shown();
  }
};

}  // namespace arrivo::test
