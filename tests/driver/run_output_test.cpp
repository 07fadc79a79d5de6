// The whole program's screen output, byte for byte: the same bytes whether
// the screen is a terminal or a pipe, and every colour set explicitly.
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "support/pipes.h"
#include "support/scratch.h"

namespace arrivo {
namespace {

// No arrivo.cfg: the banner, then the error screen, then the restore.
const std::string kMissingConfigurationScreen =
    "\x1b[0;37;40m\x1b[2J\x1b[H"                                                       // clear
    "\x1b[0;97;40m\x1b[1;17HFreshArrivalsBoard   (v 2.2)     December 11, 1994\r\n"   // banner
    "\x1b[0;97;40m\x1b[2J\x1b[H"                                                       // clear
    "\x1b[13;18H\x1b[0;91;40mERROR:\r\n"                                               // locate, then colour
    "\x1b[13;25H\x1b[0;97;40mPlease check ARRIVO.CFG file for errors.\r\n"
    "\x1b[0m\x1b[?25h";  // attributes reset, cursor shown

// The error screen's pause lasts 4 seconds; a key ends it at once.
constexpr auto kWellWithinThePause = std::chrono::seconds(3);

const char* const kNoArguments[] = {"arrivo", nullptr};

TEST(RunOutput, ErrorScreenToAPipe) {
  test::ScratchDir scratch;
  test::Pipe keys;
  test::Pipe screen;
  test::writeAll(keys.writeEnd, "x");  // waiting before the pause starts
  auto start = std::chrono::steady_clock::now();
  int status = runProgram(1, kNoArguments, keys.readEnd, screen.writeEnd).exitStatus;
  EXPECT_LT(std::chrono::steady_clock::now() - start, kWellWithinThePause);
  EXPECT_EQ(status, 1);
  screen.closeWrite();
  EXPECT_EQ(test::readToEnd(screen.readEnd, 10), kMissingConfigurationScreen);
}

TEST(RunOutput, ErrorScreenToATerminalIsTheSameBytes) {
  test::ScratchDir scratch;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  // Let the bytes through as the program wrote them (no CR added before LF).
  termios modes{};
  ASSERT_EQ(::tcgetattr(slave, &modes), 0);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &modes), 0);

  // The program drops keys typed before it took over the keyboard, so the
  // key comes once the error screen shows: the keyboard is the program's by
  // then, its modes changed.
  std::string shown;
  bool keyboardTaken = false;
  std::thread typist([&] {
    try {
      shown = test::readUntil(master, "Please check ARRIVO.CFG file for errors.\r\n", 10);
      termios during{};
      keyboardTaken = ::tcgetattr(master, &during) == 0 && (during.c_lflag & (ICANON | ECHO)) == 0;
      test::writeAll(master, "x");
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  });
  auto start = std::chrono::steady_clock::now();
  int status = runProgram(1, kNoArguments, slave, slave).exitStatus;
  const auto took = std::chrono::steady_clock::now() - start;
  typist.join();
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(keyboardTaken) << "keys one at a time, without echo, while the error screen shows";
  EXPECT_LT(took, kWellWithinThePause) << "the key ended the pause";
  shown += test::readUpToMarker(master, slave, 10);
  EXPECT_EQ(shown, kMissingConfigurationScreen);
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, modes.c_lflag);
  EXPECT_EQ(after.c_iflag, modes.c_iflag);
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace arrivo
