// The host may add or remove users while the scan runs. The count taken at
// the start is the one the scan works to: records added later are not read,
// records gone read as empty and are not new.
//
// The third work file is a named pipe, so the scan waits in its opening,
// after the user file has been measured and opened and before any record is
// read; the test changes the user file there, then lets the scan go on.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "scan/scan.h"
#include "scan/work_files.h"
#include "support/scratch.h"
#include "support/user_records.h"
#include "system/file_io.h"

namespace arrivo {
namespace {

struct Resize {
  const char* name;
  int recordsAfter;  // the file is cut or grown to this many records
  std::int64_t found;
  std::size_t dateLines;
};

TEST(ScanWhileTheHostChangesTheFile, WorksToTheCountTakenAtTheStart) {
  const Resize cases[] = {
      {"grown from 10 to 40 records", 40, 10, 10},
      {"cut from 10 to 4 records", 4, 4, 4},
      {"cut to nothing", 0, 0, 0},
  };
  for (const auto& c : cases) {
    test::ScratchDir scratch;
    std::vector<test::TestUser> users;
    for (int k = 1; k <= 40; ++k) users.push_back(test::numberedTestUser(k, "05/01/94"));
    std::string all = test::userFileBytes(users);
    test::writeFile("USERS.DAT", all.substr(0, 10 * 256));
    ASSERT_EQ(::mkfifo(kWorkFiles[2], 0600), 0);

    std::string dates;
    std::thread host([&] {
      // The second work file exists once the scan has measured and opened the
      // user file; it is then waiting for a reader of the third.
      while (!test::fileExists(kWorkFiles[1])) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      test::writeFile("USERS.DAT", all.substr(0, static_cast<std::size_t>(c.recordsAfter) * 256));
      int fd = ::open(kWorkFiles[2], O_RDONLY);
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) dates.append(buffer, static_cast<std::size_t>(n));
      ::close(fd);
    });
    FileHandle screen(::open("/dev/null", O_RDWR | O_CLOEXEC));
    std::int64_t found = -1;
    {
      Console console;
      openConsole(console, screen.fd, screen.fd);
      Config config{"BBS", "S", "USERS.DAT", "m", "a", "04/01/94", "R"};
      found = scanNewUsers(console, config);
    }
    host.join();
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(dates.size(), c.dateLines * 12) << c.name;  // "05/01/94" quoted with CR LF
    EXPECT_EQ(test::readFile(kWorkFiles[0]).size(), c.dateLines * 35) << c.name;
  }
}

}  // namespace
}  // namespace arrivo
