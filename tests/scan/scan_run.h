// A scan in a scratch directory, with the screen going to a file, and ways
// to read back what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <vector>

#include "scan/scan.h"
#include "support/cells.h"
#include "support/lines.h"
#include "support/scratch.h"
#include "support/test_config.h"
#include "support/user_records.h"
#include "system/failure.h"

namespace arrivo {

using test::fileLines;
using test::mixOfUsers;
using test::padded;
using test::quoted;
using test::TestUser;

// The texts written at one screen position, in order, from the bytes sent to
// the terminal: each starts after the cursor is placed there and the colour
// set, and ends at the line end that writeLine adds.
inline std::vector<std::string> textsAt(const std::string& screen, int row, int column) {
  const std::string place = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  std::vector<std::string> texts;
  for (std::size_t at = screen.find(place); at != std::string::npos; at = screen.find(place, at + 1)) {
    std::size_t start = at + place.size();
    while (screen.compare(start, 2, "\x1b[") == 0) start = screen.find('m', start) + 1;
    texts.push_back(screen.substr(start, screen.find("\r\n", start) - start));
  }
  return texts;
}

// A scan in a scratch directory, with the screen going to a file.
struct ScanRun : testing::Test {
  test::ScratchDir scratch;
  Config config = test::testConfig();

  void writeUsers(const std::vector<TestUser>& users, const std::string& tail = "") {
    test::writeFile(config.usersPath, test::userFileBytes(users) + tail);
  }

  // Runs the scan; returns foundCount, or -1 when it failed. The bytes sent
  // to the screen are left in screen.
  std::int64_t scan() {
    std::int64_t found = -1;
    reason.clear();
    {
      FileHandle in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      FileHandle out(::open("screen.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      Console console;
      openConsole(console, in.fd, out.fd);
      try {
        found = scanNewUsers(console, config, lookUpRunFiles(config));
      } catch (const Failure& failure) {
        reason = failure.reason;
      }
      flushConsole(console);
    }
    screen = test::readFile("screen.out");
    return found;
  }

  std::string screen;
  std::string reason;
};

}  // namespace arrivo
