// A signal in the middle of a full-size scan, on a real terminal: the run
// ends with 128 + the signal, the terminal modes are as they were, the
// previous bulletins are whole and no temporary file is left.
//
// A named pipe in place of the first work file holds the scan mid-way: the
// test opens it for reading but never reads, so once the pipe is full the
// scan's next write waits, with thousands of records done and thousands to
// go. The signal arrives while it waits.
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scan/work_files.h"
#include "support/scratch.h"
#include "support/tmux.h"
#include "support/user_records.h"

namespace arrivo::test {
namespace {

const char kOldMono[] = "old MONO bulletin\r\n";
const char kOldAnsi[] = "old ANSI bulletin\r\n";

int pipeBytes(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

TEST(SignalDuringScan, EndsWithTheSignalStatusAndLosesNothing) {
  struct Case {
    const char* name;
    int signal;
    bool fromKeyboard;  // Ctrl-C typed into the pane rather than kill
  };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, true},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
  };
  for (const auto& c : cases) {
    ScratchDir scratch;
    std::vector<TestUser> users;
    for (int k = 1; k <= 32767; ++k) users.push_back(numberedTestUser(k, "05/01/94"));
    writeFile(scratch.file("USERS.DAT"), userFileBytes(users));
    writeFile(scratch.file("arrivo.cfg"),
              "\"BBS\"\r\n\"S\"\r\n\"USERS.DAT\"\r\n\"bull.txt\"\r\n\"bull.ans\"\r\n\"04/01/94\"\r\n\"R\"\r\n");
    writeFile(scratch.file("bull.txt"), kOldMono);
    writeFile(scratch.file("bull.ans"), kOldAnsi);
    ASSERT_EQ(::mkfifo(scratch.file(kWorkFiles[0]).c_str(), 0600), 0);
    int reader = ::open(scratch.file(kWorkFiles[0]).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    TmuxPane pane;
    startPane(pane, "exec " + shellQuote(ARRIVO_BINARY), scratch.path);
    ASSERT_TRUE(waitForText(pane, "New Users Found", 10, 14)) << c.name;
    // Wait until the pipe has filled and stays full: the scan is held.
    int before = -1;
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      int now = pipeBytes(reader);
      if (now > 0 && now == before) break;
      before = now;
    }
    ASSERT_GT(pipeBytes(reader), 0) << c.name;
    ASSERT_FALSE(hasExited(pane)) << c.name;

    if (c.fromKeyboard) {
      sendKey(pane, "C-c");
    } else {
      signalProgram(pane, c.signal);
    }
    std::optional<int> status = waitForExit(pane, 10);
    ::close(reader);
    ASSERT_TRUE(status.has_value()) << c.name;
    EXPECT_EQ(*status, 128 + c.signal) << c.name;
    EXPECT_EQ(sttyBefore(pane), sttyAfter(pane)) << c.name;
    Screen screen = capture(pane);
    EXPECT_EQ(findText(screen, "ERROR:"), 0) << c.name;
    EXPECT_EQ(readFile(scratch.file("bull.txt")), kOldMono) << c.name;
    EXPECT_EQ(readFile(scratch.file("bull.ans")), kOldAnsi) << c.name;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path))
      EXPECT_NE(entry.path().filename().string()[0], '.') << c.name << ": " << entry.path();
  }
}

}  // namespace
}  // namespace arrivo::test
