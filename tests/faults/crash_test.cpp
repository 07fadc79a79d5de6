// A run killed outright (SIGKILL, a crash, a power cut that spares the page
// cache) at any moment leaves each bulletin whole, the old one or the new
// one, and nothing temporary that outlasts the next run.
//
// The moments are chosen calls of the test build of the program, where it
// kills itself at once, with no clean-up; so the test is the same on any
// machine, however busy. One real SIGKILL from outside, at a held call,
// shows that the test build's kill is a kill like any other. The fault sweep
// kills a small run at every call that changes a file; this is a full-size
// run, with its work files in blocks.
#include <gtest/gtest.h>

#include <csignal>

#include "support/bbs.h"
#include "support/faulty_program.h"
#include "support/held_call.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

struct Bulletins {
  std::string mono;
  std::string ansi;
};

Bulletins whatALoneRunWrites() {
  ScratchDir lone;
  stageBbs(lone, 32767);
  EXPECT_EQ(runCommand({ARRIVO_BINARY}, inDirectory(lone.path)).status, exitedWith(0));
  return {readFile(lone.file("bull.txt")), readFile(lone.file("bull.ans"))};
}

// Each bulletin old or new, whole; then a run once what the crash left is
// old ends well, writes the new ones and leaves nothing of ours behind.
void expectWholeAndTidiedUp(const ScratchDir& dir, const Bulletins& fresh) {
  const std::string mono = readFile(dir.file("bull.txt"));
  const std::string ansi = readFile(dir.file("bull.ans"));
  EXPECT_TRUE(mono == kOldMono || mono == fresh.mono) << "a torn MONO bulletin of " << mono.size() << " bytes";
  EXPECT_TRUE(ansi == kOldAnsi || ansi == fresh.ansi) << "a torn ANSI bulletin of " << ansi.size() << " bytes";
  ageTemporaries(dir.path);
  EXPECT_EQ(runCommand({ARRIVO_BINARY}, inDirectory(dir.path)).status, exitedWith(0));
  EXPECT_EQ(readFile(dir.file("bull.txt")), fresh.mono);
  EXPECT_EQ(readFile(dir.file("bull.ans")), fresh.ansi);
  EXPECT_EQ(listDirectory(dir.path), "USERS.DAT arrivo.cfg bull.ans bull.txt");
}

TEST(KilledOutright, AtChosenCallsEachBulletinIsWholeAndTheNextRunTidiesUp) {
  const Bulletins fresh = whatALoneRunWrites();
  struct Moment {
    const char* name;
    const char* call;
  };
  const Moment moments[] = {
      {"amid the work files", "write@arrivo2.dat:5"},
      {"with the work files complete", "close@arrivo3.dat:1"},
      {"with the MONO bulletin's new file written, not yet synced", "fsync:1"},
      {"with the MONO bulletin's new file named, not yet in place", "renameAt@bull.txt:1"},
      {"between the two bulletins", "openAt+tmpfile:2"},
      {"with the ANSI bulletin's new file named, not yet in place", "renameAt@bull.ans:1"},
      {"while the work files are removed", "unlinkAt@arrivo2.dat:1"},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    ScratchDir dir;
    stageBbs(dir, 32767);
    const RunResult run = runCommand(faultyCommand(std::string(moment.call) + ":crash"), inDirectory(dir.path));
    ASSERT_EQ(run.status, killedBy(SIGKILL)) << run.err;
    expectWholeAndTidiedUp(dir, fresh);
  }
}

TEST(KilledOutright, ByARealSigkillWhileItsNewBulletinIsNamed) {
  const Bulletins fresh = whatALoneRunWrites();
  ScratchDir dir;
  stageBbs(dir, 32767);
  HeldCall rename;
  StartedProcess run;
  startCommand(run, faultyCommand(rename.at("renameAt@bull.ans:1")), dir.path);
  ASSERT_TRUE(rename.reached(30));
  ASSERT_EQ(::kill(run.pid, SIGKILL), 0);
  const std::optional<ProcessStatus> status = waitForEnd(run, 10);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, killedBy(SIGKILL));
  const std::vector<std::string> left = temporaryFiles(dir.path);
  ASSERT_EQ(left.size(), 1u) << "the named new file of the ANSI bulletin was not there";
  // A run at once cannot tell it from a live writer's on another machine,
  // and leaves it.
  EXPECT_EQ(runCommand({ARRIVO_BINARY}, inDirectory(dir.path)).status, exitedWith(0));
  EXPECT_EQ(temporaryFiles(dir.path), left);
  expectWholeAndTidiedUp(dir, fresh);
}

}  // namespace
}  // namespace arrivo::test
