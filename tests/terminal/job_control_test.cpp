// The terminal under job control and under a tight memory limit: a setup
// stopped from outside gives the shell its terminal back and, brought back
// with fg, draws its question and the answer typed so far again; a normal
// run in the background of a shell does its work without being stopped; a
// run that runs out of memory says so and leaves the terminal usable.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <filesystem>
#include <unistd.h>

#include "support/bbs.h"
#include "support/blocked_call.h"
#include "support/lines.h"
#include "support/memory_limit.h"
#include "support/process.h"
#include "support/tmux.h"

namespace arrivo::test {
namespace {

namespace fs = std::filesystem;

constexpr double kAppear = 10;

// An interactive shell in the pane, with job control, in dir.
void startShell(TmuxPane& pane, const ScratchDir& dir, const std::string& shell = "bash --norc --noprofile -i") {
  startPane(pane, "exec env PS1='$ ' " + shell, dir.path);
  ASSERT_TRUE(waitForText(pane, "$ ", kAppear));
}

void typeLine(TmuxPane& pane, const std::string& line) {
  sendText(pane, line);
  sendKey(pane, "Enter");
}

// The process of the program under test: the one in dir of that name (under
// an emulator, of the emulator's name).
pid_t programIn(const ScratchDir& dir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // Not this test itself, which is in dir too (and under an emulator is
    // one of its processes).
    if (std::stoi(pid) == ::getpid()) continue;
    std::error_code ignored;
    if (fs::read_symlink(entry.path() / "cwd", ignored) != fs::path(dir.path)) continue;
    std::string name;
    try {
      name = readFile((entry.path() / "comm").string());
    } catch (const std::exception&) {
      continue;  // gone meanwhile
    }
#ifdef ARRIVO_UNDER_EMULATOR
    const char* program = "qemu";  // the script in front of the program has execed the emulator
#else
    const char* program = "arrivo";
#endif
    if (name.rfind(program, 0) == 0) return static_cast<pid_t>(std::stoi(pid));
  }
  return -1;
}

// The modes of the terminal the program reads, seen from outside.
termios modesOf(pid_t pid) {
  termios modes{};
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::tcgetattr(fd, &modes), 0);
  ::close(fd);
  return modes;
}

bool keysOneAtATime(const termios& modes) { return (modes.c_lflag & (ICANON | ECHO)) == 0; }

// A setup stopped from outside (kill -TSTP), in a shell with job control:
// stopped, the terminal is as the program found it, which shows under a
// shell that leaves it alone (dash; bash sets its own line editor's modes
// at once); brought back with fg, the
// program takes its modes again and draws the question and the answer so far
// once more, over whatever the shell showed meanwhile.
TEST(JobControl, ASetupStoppedFromOutsideGivesTheTerminalBackAndDrawsItselfAgain) {
  struct Shell {
    const char* command;
    bool leavesTheModesAlone;
  };
  for (const Shell& shell : {Shell{"bash --norc --noprofile -i", false}, Shell{"sh -i", true}}) {
    SCOPED_TRACE(shell.command);
    ScratchDir dir;
    stageBbs(dir, 7);
    TmuxPane pane;
    startShell(pane, dir, shell.command);
    typeLine(pane, shellQuote(ARRIVO_BINARY) + " SETUP");
    ASSERT_TRUE(waitForText(pane, "Question 1 of 7", kAppear, 4)) << screenText(capture(pane));
    sendText(pane, "Night");
    ASSERT_TRUE(waitForText(pane, "Night", kAppear, 7));
    pid_t pid = -1;
    ASSERT_TRUE(waitUntil([&] { return (pid = programIn(dir)) > 0; }, kAppear));
    EXPECT_TRUE(keysOneAtATime(modesOf(pid)));

    ASSERT_EQ(::kill(pid, SIGTSTP), 0);
    ASSERT_TRUE(waitUntil([&] { return processState(pid) == 'T'; }, kAppear));
    if (shell.leavesTheModesAlone) {
      EXPECT_FALSE(keysOneAtATime(modesOf(pid))) << "stopped with the keyboard in the program's modes";
    }
    typeLine(pane, "clear");
    ASSERT_TRUE(waitForScreen(pane, [](const Screen& screen) { return findText(screen, "Question") == 0; }, kAppear));

    typeLine(pane, "fg");
    ASSERT_TRUE(waitForScreen(
        pane,
        [](const Screen& screen) {
          return expectText(screen, 4, 34, "Question 1 of 7", 12, 0) && expectText(screen, 7, 6, "Night", 15, 0);
        },
        kAppear))
        << screenText(capture(pane));
    EXPECT_TRUE(keysOneAtATime(modesOf(pid)));
    sendText(pane, " Owl");
    sendKey(pane, "Enter");
    for (const char* answer : {"Sam", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"}) {
      ASSERT_TRUE(waitForText(pane, "Question", kAppear, 4));
      sendText(pane, answer);
      sendKey(pane, "Enter");
    }
    ASSERT_TRUE(waitForText(pane, "A ARRIVO.CFG file has been created.", kAppear, 12)) << screenText(capture(pane));
    EXPECT_EQ(readFile(dir.file("arrivo.cfg")),
              quotedLines({"Night Owl", "Sam", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"}));
  }
}

TEST(JobControl, ARunInTheBackgroundOfAShellIsNeverStopped) {
  ScratchDir dir;
  stageBbs(dir, 7);
  TmuxPane pane;
  startShell(pane, dir);
  // tostop: a background job that writes to the terminal is stopped, unless
  // it lets writing go on.
  typeLine(pane, "stty -g > before.modes; stty tostop; " + shellQuote(ARRIVO_BINARY) +
                     " & wait $!; echo \"st\"\"atus=$?\"; stty -tostop; stty -g > after.modes");
  ASSERT_TRUE(waitForText(pane, "status=", 30)) << screenText(capture(pane));
  const Screen screen = capture(pane);
  EXPECT_EQ(findText(screen, "Stopped"), 0) << screenText(screen);
  EXPECT_GT(findText(screen, "status=0"), 0) << screenText(screen);
  EXPECT_EQ(readFile(dir.file("bull.txt")).substr(0, 9), " Test BBS");
  ASSERT_TRUE(waitUntil([&] { return fileExists(dir.file("after.modes")) && !readFile(dir.file("after.modes")).empty(); },
                        kAppear));
  // The foreground shell's modes were left alone.
  EXPECT_EQ(readFile(dir.file("after.modes")), readFile(dir.file("before.modes")));
}

TEST(JobControl, RunningOutOfMemorySaysSoAndGivesTheTerminalBack) {
  if (!kMemoryLimitsHold) GTEST_SKIP() << kNoMemoryLimits;
  // The largest address-space limit under which the run runs out of memory
  // after it has started: found by trying, as the program's size decides it.
  ScratchDir probe;
  stageBbs(probe, 32767);
  std::string limit;
  for (long long bytes = 16LL << 20; bytes > (1LL << 20) && limit.empty(); bytes -= 64 * 1024) {
    const RunResult run =
        runCommand({"prlimit", "--as=" + std::to_string(bytes), ARRIVO_BINARY}, inDirectory(probe.path, "x"));
    ASSERT_NE(run.status, exitedWith(134)) << "aborted under a limit of " << bytes << ": " << run.err;
    ASSERT_NE(run.status, killedBy(SIGABRT)) << "aborted under a limit of " << bytes << ": " << run.err;
    if (run.err.find("arrivo: out of memory while ") == 0 && run.err.find("while starting") == std::string::npos)
      limit = std::to_string(bytes);
  }
  ASSERT_FALSE(limit.empty()) << "no limit made the run run out of memory";
  ScratchDir dir;
  stageBbs(dir, 32767);
  TmuxPane pane;
  startPane(pane, "prlimit --as=" + limit + " " + shellQuote(ARRIVO_BINARY), dir.path);
  ASSERT_TRUE(waitForText(pane, "Please check ARRIVO.CFG", kAppear)) << screenText(capture(pane));
  sendKey(pane, "Enter");
  EXPECT_EQ(waitForExit(pane, kAppear), 1);
  EXPECT_GT(findText(capture(pane), "arrivo: out of memory while "), 0) << screenText(capture(pane));
  EXPECT_EQ(sttyBefore(pane), sttyAfter(pane));
  expectOldBulletins(dir);
}

}  // namespace
}  // namespace arrivo::test
