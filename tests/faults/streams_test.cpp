// Standard streams closed, at end of input, or a pipe that closes early: no
// hang, no half-written bulletin.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "support/bbs.h"
#include "support/faulty_program.h"
#include "support/held_call.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

TEST(StandardStreams, ClosedOrEndedInputNeverHangs) {
  struct Case {
    const char* name;
    const char* script;
    bool withConfig;
    ProcessStatus status;
  };
  const Case cases[] = {
      {"normal run, stdin at end of input", "exec \"$ARRIVO\" </dev/null", true, exitedWith(0)},
      {"normal run, stdin closed", "exec \"$ARRIVO\" <&-", true, exitedWith(0)},
      {"error screen, stdin closed: waits out the pause", "exec \"$ARRIVO\" <&-", false, exitedWith(1)},
      {"setup, stdin closed", "exec \"$ARRIVO\" SETUP <&-", true, exitedWith(1)},
      {"setup, end of input before the seventh answer", "printf 'a\\nb\\nc\\n' | exec \"$ARRIVO\" SETUP", true,
       exitedWith(1)},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    stageBbs(dir, 7);
    if (!c.withConfig) ::unlink(dir.file("arrivo.cfg").c_str());
    // The error screen's pause on the test's own clock: it passes at once.
    RunResult run = runScript(onOwnClock(c.script), inDirectory(dir.path, "", 10));
    EXPECT_EQ(run.status, c.status) << c.name;
    if (c.withConfig) {
      EXPECT_EQ(readFile(dir.file("arrivo.cfg")), configText("USERS.DAT", "bull.txt", "bull.ans")) << c.name;
    }
    EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{}) << c.name;
  }
}

// A standard stream the caller left closed is held by /dev/null for the
// whole run. Else the next file opened would take its number, and whatever
// is written to that stream (the screen, the last words on stderr, a
// runtime's own message) would go into a file of the run.
TEST(StandardStreams, AClosedStreamIsHeldByDevNullWhileTheRunWorks) {
  for (int fd : {0, 1, 2}) {
    SCOPED_TRACE(fd);
    ScratchDir dir;
    stageBbs(dir, 7);
    // Held amid its work: the directory locked, the user file and the work
    // files open.
    HeldCall held;
    std::vector<std::string> argv{"bash", "-c", "exec \"$@\" " + std::to_string(fd) + ">&-", "bash"};
    for (const std::string& word : faultyCommand(held.at("write@arrivo1.dat:1"))) argv.push_back(word);
    StartedProcess run;
    startCommand(run, argv, dir.path, dir.file(""));
    ASSERT_TRUE(held.reached(20));
    std::error_code error;
    const std::filesystem::path stream =
        std::filesystem::read_symlink("/proc/" + std::to_string(run.pid) + "/fd/" + std::to_string(fd), error);
    held.release();
    EXPECT_EQ(stream, "/dev/null") << error.message();
    EXPECT_EQ(waitForEnd(run, 20), exitedWith(0));
  }
}

TEST(StandardStreams, OutputPipeClosingEarlyLeavesNoHalfBulletin) {
  ScratchDir dir;
  stageBbs(dir, 300);
  RunResult run = runScript("\"$ARRIVO\" </dev/null | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}",
                            inDirectory(dir.path, "", 10));
  EXPECT_EQ(run.status, exitedWith(0));
  const std::string status = run.out.substr(0, run.out.find('\n'));
  EXPECT_TRUE(status == "1" || status == "0") << status;
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
  // Failed at a write to the screen before the bulletins, or at the last
  // one, its reset, after them: each bulletin is the old one or the new one
  // whole, and only a run that failed may leave the old one.
  const std::string mono = readFile(dir.file("bull.txt"));
  if (mono != kOldMono || status == "0") {
    ASSERT_GE(mono.size(), 9u);
    EXPECT_EQ(mono.substr(mono.size() - 9), "@PAUSE@\r\n");
  }
}

}  // namespace
}  // namespace arrivo::test
