// The terminal under job control and under a tight memory limit: a setup
// stopped from outside gives the shell its terminal back, the screen reset,
// and, brought back with fg, draws its question and the answer typed so far
// again; one stopped and continued with no shell between takes up its modes
// as they were and draws itself again; a setup started in the background
// waits for the foreground; a normal run in the background of a shell does
// its work, or fails, without being stopped; a run that runs out of memory
// says so and leaves the terminal usable.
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

// Every cell of the shell's line that holds text, from text on, is in the
// terminal's own colours: what the program set is not left in force for the
// shell. (The blanks after the line's end are the program's screen as the
// shell left it: how many there are depends on the length of the command
// line, that is, on where the program lies.)
bool inTheTerminalsColours(const Screen& screen, std::string_view text) {
  const int row = findText(screen, text);
  if (row == 0) return false;
  const std::string line = rowText(screen, row);
  const auto end = static_cast<int>(line.find_last_not_of(' ')) + 1;
  for (int column = static_cast<int>(line.find(text)) + 1; column <= end; ++column) {
    const Cell& cell = cellAt(screen, row, column);
    if (cell.foreground != kDefaultColour || cell.background != kDefaultColour || cell.bold) return false;
  }
  return true;
}

// The seven answers after the first, each once its question is up.
void answerTheRest(TmuxPane& pane) {
  for (const char* answer : {"Sam", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"}) {
    ASSERT_TRUE(waitForText(pane, "Question", kAppear, 4));
    sendText(pane, answer);
    sendKey(pane, "Enter");
  }
  ASSERT_TRUE(waitForText(pane, "A ARRIVO.CFG file has been created.", kAppear, 12)) << screenText(capture(pane));
}

// After a stop: the first question and the answer typed before it drawn
// again, in their colours, and the keys one at a time again; the answer
// finished, the rest given, and arrivo.cfg holding all of it.
// With the keys ours again, the first answer completed by typed and the
// rest given: the whole arrivo.cfg written.
void finishSetup(TmuxPane& pane, const ScratchDir& dir, pid_t pid, const std::string& typed) {
  EXPECT_TRUE(keysOneAtATime(modesOf(pid)));
  sendText(pane, typed);
  sendKey(pane, "Enter");
  answerTheRest(pane);
  EXPECT_EQ(readFile(dir.file("arrivo.cfg")),
            quotedLines({"Night Owl", "Sam", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"}));
}

void finishAfterTheRedraw(TmuxPane& pane, const ScratchDir& dir, pid_t pid) {
  ASSERT_TRUE(waitForScreen(
      pane,
      [](const Screen& screen) {
        return expectText(screen, 4, 34, "Question 1 of 7", 12, 0) && expectText(screen, 7, 6, "Night", 15, 0);
      },
      kAppear))
      << screenText(capture(pane));
  finishSetup(pane, dir, pid, " Owl");
}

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
    // The shell's word of the stop, in the colours it would have anyway.
    ASSERT_TRUE(waitForText(pane, "Stopped", kAppear)) << screenText(capture(pane));
    {
      const Screen shown = capture(pane);
      EXPECT_TRUE(inTheTerminalsColours(shown, "Stopped"))
          << "the screen was not reset before the stop:\n" << describeRow(shown, findText(shown, "Stopped"));
    }
    typeLine(pane, "clear");
    ASSERT_TRUE(waitForScreen(pane, [](const Screen& screen) { return findText(screen, "Question") == 0; }, kAppear));

    typeLine(pane, "fg");
    finishAfterTheRedraw(pane, dir, pid);
  }
}

// Stopped with SIGSTOP, which no program can catch, and continued with no
// shell between: the program finds its own modes still set, keeps the
// terminal's modes from before as the ones to give back, and draws itself
// again over whatever was shown meanwhile.
TEST(JobControl, ASetupStoppedAndContinuedWithNoShellBetweenDrawsItselfAgain) {
  ScratchDir dir;
  stageBbs(dir, 7);
  TmuxPane pane;
  startPane(pane, shellQuote(ARRIVO_BINARY) + " SETUP", dir.path);
  ASSERT_TRUE(waitForText(pane, "Question 1 of 7", kAppear, 4)) << screenText(capture(pane));
  sendText(pane, "Night");
  ASSERT_TRUE(waitForText(pane, "Night", kAppear, 7));
  const pid_t pid = programIn(dir);
  ASSERT_GT(pid, 0);

  signalProgram(pane, SIGSTOP);
  ASSERT_TRUE(waitUntil([&] { return processState(pid) == 'T'; }, kAppear));
  // Another program clears the screen meanwhile.
  writeFile("/proc/" + std::to_string(pid) + "/fd/1", "\x1b[0m\x1b[2J\x1b[H");
  ASSERT_TRUE(waitForScreen(pane, [](const Screen& screen) { return findText(screen, "Question") == 0; }, kAppear));
  signalProgram(pane, SIGCONT);
  finishAfterTheRedraw(pane, dir, pid);
  EXPECT_EQ(waitForExit(pane, kAppear), 0);
  EXPECT_EQ(sttyAfter(pane), sttyBefore(pane)) << "the modes given back were not those from before";
}

// A setup started in the background of a shell is stopped by the system
// when it sets the terminal's modes, as any terminal program is: it asks
// nothing until it is brought to the foreground.
TEST(JobControl, ASetupStartedInTheBackgroundWaitsForTheForeground) {
  ScratchDir dir;
  stageBbs(dir, 7);
  TmuxPane pane;
  startShell(pane, dir);
  typeLine(pane, shellQuote(ARRIVO_BINARY) + " SETUP &");
  pid_t pid = -1;
  ASSERT_TRUE(waitUntil([&] { return (pid = programIn(dir)) > 0; }, kAppear));
  ASSERT_TRUE(waitUntil([&] { return processState(pid) == 'T'; }, kAppear))
      << "running in the background: " << screenText(capture(pane));
  EXPECT_EQ(findText(capture(pane), "Question"), 0) << screenText(capture(pane));

  typeLine(pane, "fg");
  ASSERT_TRUE(waitForText(pane, "Question 1 of 7", kAppear, 4)) << screenText(capture(pane));
  finishSetup(pane, dir, pid, "Night Owl");
}

// A normal run in the background, sound or failing: it does its work, or
// shows its error screen and waits out the pause without reading the
// keyboard, which is the shell's (a line typed meanwhile waits for the
// shell), and is never stopped.
TEST(JobControl, ARunInTheBackgroundOfAShellIsNeverStopped) {
  struct Case {
    const char* name;
    bool withConfig;
    const char* status;
  };
  for (const Case& c : {Case{"a sound run", true, "status=0"}, Case{"a run that fails", false, "status=1"}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    stageBbs(dir, 7);
    if (!c.withConfig) ::unlink(dir.file("arrivo.cfg").c_str());
    TmuxPane pane;
    startShell(pane, dir);
    // tostop: a background job that writes to the terminal is stopped, unless
    // it lets writing go on.
    typeLine(pane, "stty -g > before.modes; stty tostop; " + shellQuote(ARRIVO_BINARY) +
                       " & wait $!; echo \"st\"\"atus=$?\"; stty -tostop; stty -g > after.modes");
    if (!c.withConfig) {
      ASSERT_TRUE(waitForText(pane, "Please check ARRIVO.CFG", kAppear)) << screenText(capture(pane));
      typeLine(pane, ":");
    }
    ASSERT_TRUE(waitForText(pane, "status=", 30)) << screenText(capture(pane));
    const Screen screen = capture(pane);
    EXPECT_EQ(findText(screen, "Stopped"), 0) << screenText(screen);
    EXPECT_GT(findText(screen, c.status), 0) << screenText(screen);
    if (c.withConfig) {
      EXPECT_EQ(readFile(dir.file("bull.txt")).substr(0, 9), " Test BBS");
    } else {
      expectOldBulletins(dir);
    }
    ASSERT_TRUE(waitUntil(
        [&] { return fileExists(dir.file("after.modes")) && !readFile(dir.file("after.modes")).empty(); }, kAppear));
    // The foreground shell's modes were left alone.
    EXPECT_EQ(readFile(dir.file("after.modes")), readFile(dir.file("before.modes")));
  }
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
