// Signals on the way out: a second signal while the first is being acted on,
// and a signal while the last words cannot be written because stderr takes
// nothing more. The program still ends by the signal that ended it, so the
// caller sees death by that signal, never an exit status.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/bbs.h"
#include "support/faulty_program.h"
#include "support/blocked_call.h"
#include "support/held_call.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

constexpr const char* kBanner = "FreshArrivalsBoard   (v 2.2)     December 11, 1994";

bool holds(const std::string& path, const std::string& text) {
  return fileExists(path) && readFile(path).find(text) != std::string::npos;
}

struct SignalPair {
  int first;
  int second;
};

void PrintTo(const SignalPair& pair, std::ostream* out) {
  *out << strsignal(pair.first) << ", then " << strsignal(pair.second);
}

TEST(LateSignals, TwoSignalsEndTheProgramByTheFirst) {
  for (const SignalPair pair : {SignalPair{SIGTERM, SIGHUP}, SignalPair{SIGHUP, SIGTERM},
                                SignalPair{SIGINT, SIGQUIT}, SignalPair{SIGQUIT, SIGINT}}) {
    SCOPED_TRACE(testing::PrintToString(pair));
    ScratchDir out;
    ScratchDir dir;
    stageBbs(dir, 7);
    // Another run holds the directory, so this one waits where a signal
    // ends it.
    const int otherRun = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(otherRun, LOCK_EX | LOCK_NB), 0);
    // On its way out after the first signal, the program puts the screen
    // back: it is held there, the first signal recorded and acted on.
    HeldCall puttingTheScreenBack;
    StartedProcess run;
    startCommand(run, faultyCommand(puttingTheScreenBack.at("ppoll@/stdout:1")), dir.path, out.path);
    ASSERT_TRUE(waitUntil([&] { return holds(out.file("stdout"), kBanner); }, 10));
    ASSERT_EQ(::kill(run.pid, pair.first), 0);
    ASSERT_TRUE(puttingTheScreenBack.reached(10)) << "the first signal did not end the wait";
    ASSERT_EQ(::kill(run.pid, pair.second), 0);
    puttingTheScreenBack.release();
    EXPECT_EQ(waitForEnd(run, 10), killedBy(pair.first));
    ::close(otherRun);
    expectOldBulletins(dir);
  }
}

// A signal that comes after the last look before a bulletin's rename, with
// no call left to be cut short by it, still keeps the rename from being
// made: the run ends by it, and the old bulletin stays.
TEST(LateSignals, ASignalJustBeforeARenameKeepsTheOldBulletin) {
  ScratchDir out;
  ScratchDir dir;
  stageBbs(dir, 7);
  // The look at the MONO bulletin again, just before its rename: the check
  // that it was not replaced meanwhile.
  HeldCall lookingAgain;
  StartedProcess run;
  startCommand(run, faultyCommand(lookingAgain.waitAt("statAt@bull.txt:3")), dir.path, out.path);
  ASSERT_TRUE(lookingAgain.reached(20));
  ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
  // The signal is seen by its handler while the call waits.
  ASSERT_TRUE(waitUntil([&] { return holds("/proc/" + std::to_string(run.pid) + "/status", "ShdPnd:\t0000000000000000"); }, 10));
  lookingAgain.release();
  EXPECT_EQ(waitForEnd(run, 10), killedBy(SIGTERM));
  expectOldBulletins(dir);
}

// The run is done, and its last word, a warning, waits for room on a stderr
// that is a full pipe nobody reads: a signal ends it there, by that signal.
TEST(LateSignals, ASignalWhileStderrTakesNothingMoreEndsTheProgramByThatSignal) {
  if (!kBlockedCallsShow) GTEST_SKIP() << "the program's write to stderr cannot be seen under an emulator";
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDir out;
    ScratchDir dir;
    stageBbs(dir, 7);
    writeFile(dir.file("arrivo.cfg"), configText("USERS.DAT", "bull.txt", "bull.ans", "not a date"));
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string filler(static_cast<std::size_t>(::fcntl(fds[1], F_GETPIPE_SZ)), 'x');
    ASSERT_EQ(::write(fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);

    StartedProcess run;
    startCommand(run, {ARRIVO_BINARY}, dir.path, out.path, -1, fds[1]);
    const bool blocked = waitUntil(
        [&] {
          const std::optional<BlockedCall> call = blockedCall(run.pid);
          return call && call->number == SYS_write && call->arguments[0] == 2;
        },
        20);
    if (blocked) ::kill(run.pid, signal);
    const std::optional<ProcessStatus> status = waitForEnd(run, 10);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(blocked) << "the run never came to its write to stderr";
    EXPECT_EQ(status, killedBy(signal));
    // It had done its work.
    EXPECT_NE(readFile(dir.file("bull.txt")), kOldMono);
    EXPECT_EQ(listDirectory(dir.path), "USERS.DAT arrivo.cfg bull.ans bull.txt");
  }
}

// The run is done, and the last call it makes that a signal can cut short
// is the close of its own way to the screen: a signal there is looked at by
// nothing after it, and still ends the program by that signal.
TEST(LateSignals, ASignalDuringTheLastCallEndsTheProgramByThatSignal) {
  ScratchDir out;
  ScratchDir dir;
  stageBbs(dir, 7);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // "pipe:[inode]": the inode picks the calls on the screen.
  std::string screen = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fds[1])).string();
  screen = screen.substr(screen.find('['));
  HeldCall closingTheScreen;
  StartedProcess run;
  startCommand(run, faultyCommand(closingTheScreen.at("close@" + screen + ":1")), dir.path, out.path, fds[1]);
  const bool reached = closingTheScreen.reached(20);
  if (reached) ::kill(run.pid, SIGTERM);
  const std::optional<ProcessStatus> status = waitForEnd(run, 10);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(reached) << "the run never closed its screen";
  EXPECT_EQ(status, killedBy(SIGTERM));
  EXPECT_EQ(readFile(out.file("stderr")), "");
}

}  // namespace
}  // namespace arrivo::test
