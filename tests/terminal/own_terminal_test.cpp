// Setup on a terminal of its own, as its controlling process, as under ssh
// or a getty: no shell and no tmux in between. A terminal that goes away while an
// answer is typed confirms nothing, and leaves arrivo.cfg as it was; keys
// typed ahead are still read after a stop from outside, for no shell reads
// the terminal meanwhile. (tmux cannot stage either: the program there is
// never the pane's controlling process.)
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "support/bbs.h"
#include "support/held_call.h"
#include "support/lines.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

constexpr double kAppear = 10;

// The program on the slave side of a pseudo-terminal, started in a
// process group of its own (setsid) with that terminal as its controlling
// one; its stderr goes to a
// file. The test holds the master side: what it reads is the screen, what it
// writes is typed, and its close is the terminal going away.
struct OwnTerminal {
  int master = -1;
  std::string terminalName;
  std::string screen;  // everything written so far
  StartedProcess run;

  OwnTerminal() = default;
  OwnTerminal(const OwnTerminal&) = delete;
  OwnTerminal& operator=(const OwnTerminal&) = delete;
  ~OwnTerminal() {
    if (master >= 0) ::close(master);
  }
};

void openTerminal(OwnTerminal& t) {
  t.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(t.master, 0);
  ASSERT_EQ(::grantpt(t.master), 0);
  ASSERT_EQ(::unlockpt(t.master), 0);
  t.terminalName = ::ptsname(t.master);
  const winsize size{25, 80, 0, 0};
  ASSERT_EQ(::ioctl(t.master, TIOCSWINSZ, &size), 0);
  ::fcntl(t.master, F_SETFL, O_NONBLOCK);
}

// program SETUP on the terminal, in directory, under a plan of faults when
// one is given (the test build of the program).
void startSetup(OwnTerminal& t, const std::string& program, const std::string& faults, const std::string& directory,
                const std::string& errFile, bool hangUpIgnored) {
  std::fflush(nullptr);
  t.run.pid = ::fork();
  ASSERT_GE(t.run.pid, 0);
  if (t.run.pid == 0) {
    ::setsid();
    const int terminal = ::open(t.terminalName.c_str(), O_RDWR);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (terminal < 0 || err < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0 || ::chdir(directory.c_str()) != 0) ::_exit(90);
    ::dup2(terminal, 0);
    ::dup2(terminal, 1);
    ::dup2(err, 2);
    ::close(terminal);
    ::close(err);
    if (hangUpIgnored) ::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    if (!faults.empty()) ::setenv("ARRIVO_TEST_FAULTS", faults.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), "SETUP", static_cast<char*>(nullptr));
    ::_exit(91);
  }
}

void readScreen(OwnTerminal& t) {
  char buffer[4096];
  for (ssize_t n; (n = ::read(t.master, buffer, sizeof buffer)) > 0;) t.screen.append(buffer, static_cast<std::size_t>(n));
}

// Waits until what was written since from ends with text, or holds it.
bool waitForScreen(OwnTerminal& t, std::size_t from, const std::string& text, bool atTheEnd = false) {
  return waitUntil(
      [&] {
        readScreen(t);
        if (t.screen.size() < from + text.size()) return false;
        return atTheEnd ? t.screen.compare(t.screen.size() - text.size(), text.size(), text) == 0
                        : t.screen.find(text, from) != std::string::npos;
      },
      kAppear);
}

void type(OwnTerminal& t, const std::string& keys) {
  ASSERT_EQ(::write(t.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// Once question number's screen is up, text is typed, and Enter unless enter
// is false.
void answer(OwnTerminal& t, int number, const std::string& text, bool enter = true) {
  SCOPED_TRACE(text);
  ASSERT_TRUE(waitForScreen(t, 0, "Question " + std::to_string(number) + " of 7")) << t.screen;
  type(t, enter ? text + "\r" : text);
}

// The terminal goes away (hang-up) while the seventh answer is typed and not
// yet confirmed: nothing is written. Led by the program, the terminal's
// hang-up sends it SIGHUP, which ends it; under nohup the hang-up shows as
// the end of the keyboard's input, and the run fails saying that nothing was
// changed.
TEST(TerminalOfItsOwn, ATerminalThatGoesAwayBeforeTheLastAnswerIsConfirmedChangesNothing) {
  struct Case {
    const char* name;
    bool hangUpIgnored;
    ProcessStatus status;
    const char* err;
  };
  const Case cases[] = {
      {"the hang-up's SIGHUP", false, killedBy(SIGHUP), ""},
      {"under nohup", true, exitedWith(1),
       "arrivo: the terminal went away before the answer was confirmed; nothing was changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    stageBbs(dir, 7);
    const std::string config = readFile(dir.file("arrivo.cfg"));
    ScratchDir out;
    OwnTerminal t;
    openTerminal(t);
    if (testing::Test::HasFatalFailure()) return;
    startSetup(t, ARRIVO_BINARY, "", dir.path, out.file("stderr"), c.hangUpIgnored);
    int number = 1;
    for (const char* text : {"Night Owl", "Sam", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94"}) {
      answer(t, number++, text);
      if (testing::Test::HasFatalFailure()) return;
    }
    answer(t, 7, "A", false);
    if (testing::Test::HasFatalFailure()) return;
    const std::size_t asked = t.screen.size();
    ASSERT_TRUE(waitForScreen(t, asked, "A", true)) << "the A typed was never shown";
    ::close(t.master);
    t.master = -1;
    const std::optional<ProcessStatus> status = waitForEnd(t.run, kAppear);
    ASSERT_TRUE(status.has_value()) << "still running after the hang-up";
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(readFile(out.file("stderr")), c.err);
    EXPECT_EQ(readFile(dir.file("arrivo.cfg")), config);
    EXPECT_EQ(listDirectory(dir.path), "USERS.DAT arrivo.cfg bull.ans bull.txt");
  }
}

// Keys typed before a stop from outside and not yet read are read once the
// program goes on: with no shell to take the terminal, they are the
// answers' still. (A SIGTSTP does not stop the terminal's controlling
// process, whose process group no shell watches; the program gives the
// terminal back and takes it again all the same.)
TEST(TerminalOfItsOwn, KeysTypedAheadSurviveAStopFromOutside) {
  ScratchDir dir;
  stageBbs(dir, 7);
  ScratchDir out;
  OwnTerminal t;
  openTerminal(t);
  if (testing::Test::HasFatalFailure()) return;
  // The first read of the keyboard, once the first answer has been typed, is
  // held: the whole answer waits unread when the stop comes.
  HeldCall read;
  startSetup(t, ARRIVO_FAULTY_BINARY, read.at("read@" + t.terminalName + ":1"), dir.path, out.file("stderr"), false);
  ASSERT_TRUE(waitForScreen(t, 0, "Question 1 of 7")) << t.screen;
  type(t, "Night Owl\r");
  ASSERT_TRUE(read.reached(kAppear));
  const std::size_t beforeTheStop = t.screen.size();
  ASSERT_EQ(::kill(t.run.pid, SIGTSTP), 0);
  // Given back, and taken again: the question drawn again.
  ASSERT_TRUE(waitForScreen(t, beforeTheStop, "Question 1 of 7")) << t.screen.substr(beforeTheStop);
  read.release();
  int number = 2;
  for (const char* text : {"Sam", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"}) {
    answer(t, number++, text);
    if (testing::Test::HasFatalFailure()) return;
  }
  ASSERT_TRUE(waitForScreen(t, 0, "A ARRIVO.CFG file has been created.")) << t.screen;
  EXPECT_EQ(waitForEnd(t.run, kAppear), exitedWith(0)) << readFile(out.file("stderr"));
  EXPECT_EQ(readFile(dir.file("arrivo.cfg")),
            quotedLines({"Night Owl", "Sam", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"}));
}

}  // namespace
}  // namespace arrivo::test
