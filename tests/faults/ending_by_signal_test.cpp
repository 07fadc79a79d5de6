// A signal ends the program promptly from every state it can wait in, and
// ends it as that signal: the caller sees death by the signal, not an exit
// status. On the way out the terminal is given back (its reset reaches the
// screen), nothing temporary is left and nothing of the BBS is lost.
//
// Each state is reached for real and seen from outside before the signal is
// sent: text on the screen, a pipe that the program has filled, a file it is
// reading, a process that sleeps on a write.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "scan/work_files.h"
#include "support/bbs.h"
#include "support/blocked_call.h"
#include "support/clock.h"
#include "support/faulty_program.h"
#include "support/old_files.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

constexpr const char* kReset = "\x1b[0m\x1b[?25h";
constexpr const char* kBanner = "FreshArrivalsBoard   (v 2.2)     December 11, 1994";

// Descriptors a state needs kept open while the program is in it.
struct Hold {
  std::vector<int> fds;
  int stdoutFd = -1;
  std::string faults;  // a plan for the test build of the program
  Hold() = default;
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() {
    for (int fd : fds) ::close(fd);
  }
};

// What the program has written to its screen so far (nothing before the
// child has made the file).
std::string screenOf(const ScratchDir& dir) {
  return fileExists(dir.file("out/stdout")) ? readFile(dir.file("out/stdout")) : "";
}

bool screenShows(const ScratchDir& dir, const char* text) { return screenOf(dir).find(text) != std::string::npos; }

// Where the program stands in the file it has open under name, or -1; the
// furthest, where it has the file open more than once (for its lock, and to
// read it).
long long readPosition(pid_t pid, const std::string& name) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  long long furthest = -1;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.size() < name.size() || target.compare(target.size() - name.size(), name.size(), name) != 0) continue;
    std::ifstream info(proc + "/fdinfo/" + entry.path().filename().string());
    std::string key;
    long long position = -1;
    if (info >> key >> position && key == "pos:" && position > furthest) furthest = position;
  }
  return furthest;
}

// Where the test build of the program holds the full-size scan.
std::string heldWrite(const ScratchDir& dir) {
  return "write@" + std::string(kWorkFileNames[0]) + ":2:hold:" + dir.file("out/held");
}

struct State {
  const char* name;
  std::vector<std::string> arguments;
  void (*stage)(const ScratchDir&, Hold&);
  bool (*reached)(const ScratchDir&, const Hold&, pid_t);
  bool resetReachesTheScreen;
  bool errorScreen = false;  // the state is the error screen itself
};

const State kStates[] = {
    {"the error screen's pause",
     {},
     [](const ScratchDir& dir, Hold&) { ::unlink(dir.file("arrivo.cfg").c_str()); },
     [](const ScratchDir& dir, const Hold&, pid_t) { return screenShows(dir, "Please check ARRIVO.CFG"); },
     true,
     true},
    {"a setup question",
     {"SETUP"},
     [](const ScratchDir&, Hold&) {},
     [](const ScratchDir& dir, const Hold&, pid_t) { return screenShows(dir, "Question 1 of 7"); },
     true},
    {"the wait for another run in the same directory",
     {},
     [](const ScratchDir& dir, Hold& hold) {
       const int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
       ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
       hold.fds.push_back(fd);
     },
     [](const ScratchDir& dir, const Hold&, pid_t) { return screenShows(dir, kBanner); },
     true},
    {"a full-size scan held in a work-file write",
     {},
     [](const ScratchDir& dir, Hold& hold) {
       stageBbs(dir, 32767);
       hold.faults = heldWrite(dir);
     },
     [](const ScratchDir& dir, const Hold&, pid_t) { return fileExists(dir.file("out/held")); },
     true},
    {"reading an arrivo.cfg of 40 GB of NUL bytes",
     {},
     [](const ScratchDir& dir, Hold&) {
       writeSparseFile(dir.file("arrivo.cfg"), 40LL << 30);
     },
     [](const ScratchDir&, const Hold&, pid_t pid) { return readPosition(pid, "/arrivo.cfg") > 0; },
     true},
    {"a screen that takes nothing more",
     {},
     [](const ScratchDir&, Hold& hold) {
       int fds[2];
       ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
       const std::string filler(static_cast<std::size_t>(::fcntl(fds[1], F_GETPIPE_SZ)), 'x');
       ASSERT_EQ(::write(fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
       const int flags = ::fcntl(fds[1], F_GETFL);
       ::fcntl(fds[1], F_SETFL, flags & ~O_NONBLOCK);
       hold.fds = {fds[0], fds[1]};
       hold.stdoutFd = fds[1];
     },
     [](const ScratchDir&, const Hold&, pid_t pid) {
       // Asleep, and still asleep at the next looks: stuck in its first
       // write to the screen, the only place it can wait here.
       for (int look = 0; look < 3; ++look) {
         if (processState(pid) != 'S') return false;
         std::this_thread::sleep_for(std::chrono::milliseconds(5));
       }
       return true;
     },
     false},
};

TEST(EndingBySignal, FromEveryStateAtOnceAsThatSignal) {
  for (const State& state : kStates) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(state.name) + ", " + strsignal(signal));
      ScratchDir dir;
      stageBbs(dir, 7);
      ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
      Hold hold;
      state.stage(dir, hold);
      if (testing::Test::HasFatalFailure()) return;
      const auto config = fileExists(dir.file("arrivo.cfg")) ? std::filesystem::file_size(dir.file("arrivo.cfg")) : 0;

      StartedProcess run;
      std::vector<std::string> argv = hold.faults.empty() ? std::vector<std::string>{ARRIVO_BINARY}
                                                          : faultyCommand(hold.faults);
      argv.insert(argv.end(), state.arguments.begin(), state.arguments.end());
      startCommand(run, argv, dir.path, dir.file("out"), hold.stdoutFd);
      ASSERT_TRUE(waitUntil([&] { return state.reached(dir, hold, run.pid); }, 20)) << screenOf(dir);
      ASSERT_FALSE(waitForEnd(run, 0).has_value()) << "ended before the signal";

      const auto sent = Clock::now();
      ASSERT_EQ(::kill(run.pid, signal), 0);
      const std::optional<ProcessStatus> status = waitForEnd(run, 10);
      ASSERT_TRUE(status.has_value()) << "the signal did not end the program";
      EXPECT_EQ(*status, killedBy(signal));
      EXPECT_LT(secondsSince(sent), 2.0);

      const std::string screen = readFile(dir.file("out/stdout"));
      if (state.resetReachesTheScreen) {
        ASSERT_GE(screen.size(), std::strlen(kReset));
        EXPECT_EQ(screen.substr(screen.size() - std::strlen(kReset)), kReset) << "the terminal was not given back";
      }
      if (!state.errorScreen) {
        EXPECT_EQ(screen.find("ERROR:"), std::string::npos) << "a signal is no failure";
      }
      std::string err = readFile(dir.file("out/stderr"));
#ifdef ARRIVO_UNDER_EMULATOR
      // qemu-user reports a program ended by a core-dumping signal in a line of its own.
      if (signal == SIGQUIT && err == "qemu: uncaught target signal 3 (Quit) - core dumped\n") err.clear();
#endif
      EXPECT_EQ(err, "") << "no cause is written for a signal";
      expectOldBulletins(dir);
      if (config > 0) {
        EXPECT_EQ(std::filesystem::file_size(dir.file("arrivo.cfg")), config);
      }
    }
  }
}

// A full pipe that blocks its writers, as the screen, and the end of its
// name, "pipe:[inode]", by which a fault plan picks its calls.
struct StalledScreen {
  int fds[2] = {-1, -1};
  std::string name;
  StalledScreen() {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string filler(static_cast<std::size_t>(::fcntl(fds[1], F_GETPIPE_SZ)), 'x');
    EXPECT_EQ(::write(fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
    name = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fds[1])).string();
    name = name.substr(name.find('['));
  }
  ~StalledScreen() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  StalledScreen(const StalledScreen&) = delete;
  StalledScreen& operator=(const StalledScreen&) = delete;
};

// A signal that lands after the last look at the signals, just before a
// write to a screen that takes nothing more: the write must not wait, for
// the signal has come already and nothing else would end that wait.
TEST(EndingBySignal, ASignalJustBeforeAWriteToAStalledScreenStillEndsTheProgram) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDir dir;
    stageBbs(dir, 7);
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    StalledScreen screen;
    StartedProcess run;
    startCommand(run,
                 faultyCommand("write@" + screen.name + ":1:raise:" + (signal == SIGTERM ? "SIGTERM" : "SIGINT")),
                 dir.path, dir.file("out"), screen.fds[1]);
    const std::optional<ProcessStatus> status = waitForEnd(run, 10);
    ASSERT_TRUE(status.has_value()) << "the program waits on a stalled screen with a signal recorded";
    EXPECT_EQ(*status, killedBy(signal));
    EXPECT_EQ(readFile(dir.file("out/stderr")), "");
    expectOldBulletins(dir);
  }
}

// A Ctrl-C in answers that come from a pipe is read as the byte, not as a
// signal from a terminal: it ends the program as SIGINT would, with nothing
// written and no error screen, so the shell sees 130 and a script that
// stops on a failed command stops there.
TEST(EndingBySignal, ACtrlCByteInPipedAnswersEndsTheProgramAsSigintWould) {
  ScratchDir dir;
  writeFile(dir.file("arrivo.cfg"), kOldConfig);
  const RunResult run = runCommand({ARRIVO_BINARY, "SETUP"}, inDirectory(dir.path, "New BBS\nNew Sysop\x03\n"));
  EXPECT_EQ(run.status, killedBy(SIGINT));
  EXPECT_EQ(run.out.find("ERROR:"), std::string::npos) << "a Ctrl-C is no failure";
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(dir.file("arrivo.cfg")), kOldConfig);
  EXPECT_EQ(listDirectory(dir.path), "arrivo.cfg");

  const RunResult script = runScript(
      "set -e; printf 'New BBS\\n\\003' | \"$ARRIVO\" SETUP > /dev/null; echo \"the script went on\"",
      inDirectory(dir.path));
  EXPECT_EQ(script.status, exitedWith(130));
  EXPECT_EQ(script.out, "");
  EXPECT_EQ(readFile(dir.file("arrivo.cfg")), kOldConfig);
}

}  // namespace
}  // namespace arrivo::test
