// The host may add or remove users while the scan runs. The count taken at
// the start is the one the scan works to: records added later are not read,
// records gone read as empty and are not new.
//
// The scan runs in a child, held at its first read of a record, after the
// user file has been measured and the work files made; the test changes the
// user file there, then lets the scan go on.
#include <gtest/gtest.h>

#include "config/run_files.h"
#include "scan/scan_run.h"
#include "support/fault_os.h"
#include "support/forked_test.h"
#include "support/held_call.h"

namespace arrivo {
namespace {

TEST_F(ScanRun, WhileTheHostChangesTheFileItWorksToTheCountTakenAtTheStart) {
  struct Resize {
    const char* name;
    int recordsAfter;  // the file is cut or grown to this many records
    std::int64_t found;
  };
  const Resize cases[] = {
      {"grown from 10 to 40 records", 40, 10},
      {"cut from 10 to 4 records", 4, 4},
      {"cut to nothing", 0, 0},
  };
  const std::vector<TestUser> users = mixOfUsers(40, 1);
  const std::string all = test::userFileBytes(users);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(config.usersPath, all.substr(0, 10 * 256));
    test::HeldCall firstRead;
    const pid_t scanning = test::startTestInChild([&] {
      test::planFaults(test::parseFaults(firstRead.at("pread@USERS.DAT:1")));
      EXPECT_EQ(scan(), c.found) << reason;
      EXPECT_EQ(fileLines(kWorkFileNames[2]).size(), static_cast<std::size_t>(c.found));
      EXPECT_EQ(fileLines(kWorkFileNames[0]).size(), static_cast<std::size_t>(c.found));
    });
    ASSERT_TRUE(firstRead.reached(20));
    test::writeFile(config.usersPath, all.substr(0, static_cast<std::size_t>(c.recordsAfter) * 256));
    firstRead.release();
    test::expectTestChildPassed(scanning);
  }
}

}  // namespace
}  // namespace arrivo
