// One run at a time in a directory: the lock waits for a holder, gives up
// after its patience, and is the kernel's, so it goes with its holder.
#include "system/directory_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "support/fault_os.h"
#include "support/scratch.h"
#include "system/failure.h"

namespace arrivo {
namespace {

using namespace std::chrono_literals;

// The lock another run holds: on the directory, or, for a run that cannot
// open the directory, on the file every run reads.
struct OtherRun {
  int fd = -1;
  explicit OtherRun(const std::string& path) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  void end() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~OtherRun() { end(); }
};

TEST(LockDirectory, HeldUntilItsHolderEnds) {
  test::ScratchDir dir;
  {
    DirectoryLock lock = lockDirectory(".", "arrivo.cfg", 1s);
    EXPECT_GE(lock.directory.fd, 0);
    const int other = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "a second run got in";
    ::close(other);
  }
  OtherRun after(".");  // the lock went with the first holder
  EXPECT_GE(after.fd, 0);
}

TEST(LockDirectory, WaitsForTheOtherRunToEnd) {
  test::ScratchDir dir;
  OtherRun other(".");
  std::thread ending([&other] {
    std::this_thread::sleep_for(200ms);
    other.end();
  });
  const auto start = std::chrono::steady_clock::now();
  DirectoryLock lock = lockDirectory(".", "arrivo.cfg", 30s);
  ending.join();
  EXPECT_GE(lock.directory.fd, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST(LockDirectory, GivesUpAfterItsPatienceAndSaysWhy) {
  test::ScratchDir dir;
  OtherRun other(".");
  const test::OwnClock clock;
  const auto start = test::ownClockTime();
  try {
    lockDirectory(".", "arrivo.cfg", 60s);
    ADD_FAILURE() << "got the lock another run holds";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.reason, "another arrivo run has held the current directory for 60 s; nothing was changed");
  }
  EXPECT_GE(test::ownClockTime() - start, 60s);
  EXPECT_LT(test::ownClockTime() - start, 61s);
}

// A run of an account that may enter the directory but not read it cannot
// have the directory's lock, and locks arrivo.cfg alone: a run that has the
// directory's lock still waits for it there.
TEST(LockDirectory, ARunThatCouldLockOnlyTheFileIsWaitedFor) {
  test::ScratchDir dir;
  test::writeFile("arrivo.cfg", "");
  OtherRun other("arrivo.cfg");
  const test::OwnClock clock;
  try {
    lockDirectory(".", "arrivo.cfg", 60s);
    ADD_FAILURE() << "went on while another run held arrivo.cfg";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.reason, "another arrivo run has held the current directory for 60 s; nothing was changed");
  }
  other.end();
  DirectoryLock lock = lockDirectory(".", "arrivo.cfg", 1s);
  EXPECT_GE(lock.directory.fd, 0);
  EXPECT_GE(lock.file.fd, 0);
  EXPECT_FALSE(lock.warning);
}

// Where the directory's lock is had but arrivo.cfg's is not, a run that
// could lock only arrivo.cfg is no longer kept out: a warning says so,
// unless arrivo.cfg is missing, when every run fails at its read.
TEST(LockDirectory, TheDirectoryLockedButNotTheFileSaysSo) {
  struct Case {
    const char* name;
    bool configThere;
    const char* faults;
    const char* warning;  // nullptr: none
  };
  const Case cases[] = {
      {"arrivo.cfg missing", false, "", nullptr},
      {"arrivo.cfg that cannot be opened", true, "openAt@arrivo.cfg:1:fail:EMFILE",
       "cannot lock arrivo.cfg (Too many open files); a run that cannot lock the current directory is no longer "
       "kept apart from this one"},
      {"arrivo.cfg on which locks are refused", true, "flock@arrivo.cfg:1:fail:ENOLCK",
       "cannot lock arrivo.cfg (No locks available); a run that cannot lock the current directory is no longer "
       "kept apart from this one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    if (c.configThere) test::writeFile("arrivo.cfg", "");
    test::planFaults(test::parseFaults(c.faults));
    DirectoryLock lock = lockDirectory(".", "arrivo.cfg", 1s);
    test::clearFaults();
    EXPECT_GE(lock.directory.fd, 0);
    EXPECT_LT(lock.file.fd, 0);
    EXPECT_EQ(lock.warning.value_or("none"), c.warning ? c.warning : "none");
  }
}

TEST(LockDirectory, NothingToLockGoesOnWithAWarning) {
  test::ScratchDir dir;
  DirectoryLock lock = lockDirectory("no such directory", "arrivo.cfg", 1s);
  EXPECT_LT(lock.directory.fd, 0);
  EXPECT_LT(lock.file.fd, 0);
  ASSERT_TRUE(lock.warning);
  EXPECT_EQ(*lock.warning,
            "cannot lock the directory no such directory (No such file or directory) nor no such "
            "directory/arrivo.cfg (No such file or directory); overlapping runs are no longer kept apart");
}

}  // namespace
}  // namespace arrivo
