// A scan that cannot go on: what it leaves in the work files, and which user
// files it refuses before it touches them.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scan/scan_run.h"
#include "scan/work_files.h"
#include "support/child.h"
#include "support/forked_test.h"
#include "support/scratch.h"
#include "support/user_records.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {
namespace {

TEST_F(ScanRun, FailureMidScanKeepsTheLinesOfEveryEarlierRecord) {
  // More lines than one write block holds, so some are on disk already and
  // the rest must still get there when the failure unwinds.
  struct Case {
    int goodRecords;
    TestUser bad;
  };
  const Case cases[] = {
      {5, {"r", test::fullField(31), "04/01/94", "a"}},
      {5, {"r", "c", test::fullField(9, '4'), "a"}},
      {5, {test::fullField(31), "c", "04/01/94", "a"}},
      {2500, {"r", test::fullField(31), "04/01/94", "a"}},
  };
  for (const auto& c : cases) {
    std::vector<TestUser> users = mixOfUsers(c.goodRecords, 1);
    users.push_back(c.bad);
    users.push_back(test::numberedTestUser(9999, "04/01/94"));
    writeUsers(users);
    EXPECT_EQ(scan(), -1);
    for (const char* name : kWorkFileNames)
      EXPECT_EQ(fileLines(name).size(), static_cast<std::size_t>(c.goodRecords)) << name;
    EXPECT_EQ(fileLines(kWorkFileNames[0]).back(), quoted(padded("Real " + std::to_string(c.goodRecords), 31)));
  }
}

TEST_F(ScanRun, OldWorkFilesAreReplacedOnceTheUserFileIsOpen) {
  for (const char* name : kWorkFileNames) test::writeFile(name, "\"old 1\"\r\n\"old 2\"\r\n");
  writeUsers(mixOfUsers(4, 2));
  ASSERT_EQ(scan(), 2) << reason;
  EXPECT_EQ(fileLines(kWorkFileNames[0]), (std::vector<std::string>{quoted(padded("Real 2", 31)), quoted(padded("Real 4", 31))}));
}

TEST_F(ScanRun, UserFileThatCannotBeUsedLeavesOldWorkFilesAlone) {
  ASSERT_EQ(::mkdir("BBSDIR", 0755), 0);
  ASSERT_EQ(::mkfifo("PIPE", 0644), 0);
  test::writeSparseFile("BIG.DAT", 8'388'480);
  for (const char* name : kWorkFileNames) test::writeFile(name, "\"old\"\r\n");
  const std::string before = test::listDirectory(scratch.path);
  for (const char* path : {"MISSING.DAT", "BBSDIR", "PIPE", "BBSDIR/USERS.DAT", "NODIR/USERS.DAT", "BIG.DAT"}) {
    config.usersPath = path;
    EXPECT_EQ(scan(), -1) << path;
    EXPECT_EQ(test::listDirectory(scratch.path), before) << path;
    for (const char* name : kWorkFileNames) EXPECT_EQ(test::readFile(name), "\"old\"\r\n") << name << " " << path;
  }
}

TEST_F(ScanRun, UnreadableUserFileFailsBeforeTheWorkFilesAreTouched) {
  writeUsers(mixOfUsers(3, 1));
  ASSERT_EQ(::chmod(config.usersPath.c_str(), 0), 0);
  for (const char* name : kWorkFileNames) {
    test::writeFile(name, "\"old\"\r\n");
    ASSERT_EQ(::chmod(name, 0666), 0);
  }
  test::openToEveryone(scratch.path);
  test::ChildResult result = test::runInChild({.unprivileged = true}, [this] {
    scan();
    if (!reason.empty()) fail(reason);
  });
  EXPECT_EQ(result.outcome, "failure") << result.reason;
  EXPECT_NE(result.reason.find("cannot open the user file"), std::string::npos) << result.reason;
  for (const char* name : kWorkFileNames) EXPECT_EQ(test::readFile(name), "\"old\"\r\n") << name;
}

TEST_F(ScanRun, LargestFileIsReadToItsLastRecord) {
  // 32,767 empty records (none new) and a partial one; the last whole record
  // is the only new user.
  test::writeSparseFile(config.usersPath, 8'388'479);
  {
    FileHandle file(::open(config.usersPath.c_str(), O_WRONLY | O_CLOEXEC));
    std::string last = test::userRecordBytes(test::numberedTestUser(32'767, "04/01/94"));
    ASSERT_EQ(::pwrite(file.fd, last.data(), last.size(), off_t{32'766} * 256), 256);
  }
  ASSERT_EQ(scan(), 1) << reason;
  EXPECT_EQ(fileLines(kWorkFileNames[0]), std::vector<std::string>{quoted(padded("Real 32767", 31))});
  EXPECT_EQ(lastPercentage(), 0);
}

TEST_F(ScanRun, RecordedSignalEndsTheScanBeforeAnyWorkFileIsTouched) {
  writeUsers(mixOfUsers(10, 1));
  for (const char* name : kWorkFileNames) test::writeFile(name, "\"old\"\r\n");
  test::expectInChild([this] {
    installSignalHandlers();
    ::kill(::getpid(), SIGTERM);
    EXPECT_THROW(scan(), Interrupted);
  });
  // Taken before the work files are made: those of an earlier run are
  // neither emptied nor written.
  for (const char* name : kWorkFileNames) EXPECT_EQ(test::readFile(name), "\"old\"\r\n") << name;
}

}  // namespace
}  // namespace arrivo
