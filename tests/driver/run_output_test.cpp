// The whole program's screen output, byte for byte: the same bytes whether
// the screen is a terminal or a pipe, and every colour set explicitly.
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/driver.h"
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

std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) break;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

const char* const kNoArguments[] = {"arrivo", nullptr};

TEST(RunOutput, ErrorScreenToAPipe) {
  test::ScratchDir scratch;
  int keys[2];
  int screen[2];
  ASSERT_EQ(::pipe2(keys, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(screen, O_CLOEXEC), 0);
  ASSERT_EQ(::write(keys[1], "x", 1), 1);  // ends the pause at once
  auto start = std::chrono::steady_clock::now();
  int status = runProgram(1, kNoArguments, keys[0], screen[1]).status;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(status, 1);
  ::close(screen[1]);
  EXPECT_EQ(drain(screen[0]), kMissingConfigurationScreen);
  for (int fd : {keys[0], keys[1], screen[0]}) ::close(fd);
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

  // The key comes once the program has taken over the keyboard (which
  // discards keys typed before it started).
  std::thread typist([master] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)!::write(master, "x", 1);
  });
  int status = runProgram(1, kNoArguments, slave, slave).status;
  typist.join();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(drain(master), kMissingConfigurationScreen);
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, modes.c_lflag);
  EXPECT_EQ(after.c_iflag, modes.c_iflag);
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace arrivo
