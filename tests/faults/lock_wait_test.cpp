// The lock that keeps two runs in one directory apart, seen from outside: a
// run waits out another that holds the directory for a few seconds, asleep,
// and then does its work; in a directory it may write and enter but not read
// it locks arrivo.cfg alone, where a run that can lock the directory too
// meets it either way round; and where nothing can be locked it goes on,
// saying that overlapping runs are no longer kept apart.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/bbs.h"
#include "support/faulty_program.h"
#include "support/child.h"
#include "support/held_call.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

constexpr const char* kBanner = "FreshArrivalsBoard   (v 2.2)     December 11, 1994";

bool lockedByAnother(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// What a child writes to path, as far as it has come (nothing before the
// child has made the file).
bool holds(const std::string& path, const std::string& text) {
  return fileExists(path) && readFile(path).find(text) != std::string::npos;
}

double cpuSecondsOfReapedChildren() {
  rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Another run holds the directory for three seconds: this one waits, well
// within its patience, sleeping between its looks at the lock, and then
// writes the bulletins as usual.
TEST(LockWait, AnotherRunOfAFewSecondsIsWaitedOutAsleep) {
  ScratchDir out;
  ScratchDir dir;
  stageBbs(dir, 7);
  StartedProcess other;
  startCommand(other, {"flock", "--exclusive", dir.path, "sleep", "3"}, dir.path);
  ASSERT_TRUE(waitUntil([&] { return lockedByAnother(dir.path, O_RDONLY | O_DIRECTORY); }, 10))
      << "the other run never took the lock";

  StartedProcess run;
  startCommand(run, {ARRIVO_BINARY}, dir.path, out.path);
  ASSERT_TRUE(waitUntil([&] { return holds(out.file("stdout"), kBanner); }, 10));
  ASSERT_FALSE(waitForEnd(other, 0).has_value()) << "the other run ended before this one came to the lock";

  const double before = cpuSecondsOfReapedChildren();
  const std::optional<ProcessStatus> status = waitForEnd(run, 60);
  const double cpu = cpuSecondsOfReapedChildren() - before;
  ASSERT_TRUE(status.has_value()) << "the run never ended";
  EXPECT_EQ(*status, exitedWith(0)) << readFile(out.file("stderr"));
  EXPECT_EQ(waitForEnd(other, 10), exitedWith(0)) << "the other run did not hold the lock to its end";
  EXPECT_LT(cpu, 0.3) << "seconds of CPU for a wait of three seconds";
  EXPECT_EQ(readFile(out.file("stderr")), "");
  EXPECT_NE(readFile(dir.file("bull.txt")), kOldMono);
  EXPECT_NE(readFile(dir.file("bull.ans")), kOldAnsi);
  EXPECT_EQ(listDirectory(dir.path), "USERS.DAT arrivo.cfg bull.ans bull.txt");
}

// A BBS directory that may be written and entered, but not read: the
// directory itself cannot be opened to be locked. The run is made as an
// ordinary user, for whom the bits count.
struct UnreadableDirectory : testing::Test {
  ScratchDir out;
  ScratchDir dir;
  HeldCall held;

  void SetUp() override {
    stageBbs(dir, 7);
    // New bulletins, so that no old owner is lost and warned of.
    ::unlink(dir.file("bull.txt").c_str());
    ::unlink(dir.file("bull.ans").c_str());
    openToEveryone(held.directory);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0333), 0);
  }

  void TearDown() override { ::chmod(dir.path.c_str(), 0755); }

  void start(StartedProcess& run, const std::string& faults) {
    startCommand(run, {"bash", "-c", unprivilegedFaultyShellCommand(faults)}, dir.path, out.path);
  }

  void expectNewBulletins() {
    ::chmod(dir.path.c_str(), 0755);
    EXPECT_NE(readFile(dir.file("bull.txt")).find("Real 7"), std::string::npos);
    EXPECT_NE(readFile(dir.file("bull.ans")).find("Real 7"), std::string::npos);
    EXPECT_EQ(listDirectory(dir.path), "USERS.DAT arrivo.cfg bull.ans bull.txt");
  }
};

// Another run that holds the directory for more than a minute: after 60
// seconds this one gives up, on the error screen, with nothing changed. (On
// the test's own clock: the minute passes in the program's waits at once.)
TEST(LockWait, AfterAMinuteOfAnotherRunsHoldTheRunGivesUp) {
  ScratchDir dir;
  stageBbs(dir, 7);
  const int otherRun = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(otherRun, LOCK_EX | LOCK_NB), 0);
  const RunResult run = runCommand(faultyCommandOnOwnClock(), inDirectory(dir.path));
  ::close(otherRun);
  EXPECT_EQ(run.status, exitedWith(1));
  EXPECT_EQ(run.err, "arrivo: another arrivo run has held the current directory for 60 s; nothing was changed\n");
  EXPECT_NE(run.out.find("ERROR:"), std::string::npos);
  expectOldBulletins(dir);
}

TEST_F(UnreadableDirectory, TwoRunsAreStillKeptApartByALockOnArrivoCfg) {
  // Another run holds the lock that this directory allows.
  const int otherRun = ::open(dir.file("arrivo.cfg").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(otherRun, LOCK_EX | LOCK_NB), 0);
  StartedProcess run;
  // Held when it looks at arrivo.cfg's lock a second time: the first look
  // found it taken.
  start(run, held.at("flock@arrivo.cfg:2"));
  waitUntil([&] { return fileExists(held.marker) || waitForEnd(run, 0).has_value(); }, 20);
  const bool waited = fileExists(held.marker);
  ::close(otherRun);
  held.release();
  EXPECT_TRUE(waited) << "the run did not wait for the lock on arrivo.cfg: " << readFile(out.file("stderr"));
  EXPECT_EQ(waitForEnd(run, 30), exitedWith(0));
  EXPECT_EQ(readFile(out.file("stderr")), "") << "a lock was had: no warning";
  expectNewBulletins();
}

// The other way round: the run that could lock only arrivo.cfg holds it,
// and a run that can lock the directory (root, whom the directory's bits do
// not keep out) still waits for it there.
TEST_F(UnreadableDirectory, ARunThatCanLockTheDirectoryStillWaitsForOneThatLockedOnlyArrivoCfg) {
  const int otherRun = ::open(dir.file("arrivo.cfg").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(otherRun, LOCK_EX | LOCK_NB), 0);
  StartedProcess run;
  startCommand(run, {"bash", "-c", faultyShellCommand(held.at("flock@arrivo.cfg:2"))}, dir.path, out.path);
  waitUntil([&] { return fileExists(held.marker) || waitForEnd(run, 0).has_value(); }, 20);
  const bool waited = fileExists(held.marker);
  EXPECT_TRUE(lockedByAnother(dir.path, O_RDONLY | O_DIRECTORY)) << "the waiting run holds no lock on the directory";
  ::close(otherRun);
  held.release();
  EXPECT_TRUE(waited) << "the run went on beside a run that held arrivo.cfg: " << readFile(out.file("stderr"));
  EXPECT_EQ(waitForEnd(run, 30), exitedWith(0));
  EXPECT_EQ(readFile(out.file("stderr")), "");
  expectNewBulletins();
}

TEST_F(UnreadableDirectory, WhereNoLockWorksTheRunGoesOnAndSaysSoOnce) {
  StartedProcess run;
  start(run, "flock:1:fail:ENOLCK:every");
  EXPECT_EQ(waitForEnd(run, 30), exitedWith(0));
  EXPECT_EQ(readFile(out.file("stderr")),
            "arrivo: warning: cannot lock the current directory (Permission denied) nor arrivo.cfg (No locks "
            "available); overlapping runs are no longer kept apart\n");
  expectNewBulletins();
}

}  // namespace
}  // namespace arrivo::test
