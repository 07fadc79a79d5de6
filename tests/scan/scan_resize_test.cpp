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
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "scan/scan.h"
#include "scan/work_files.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/user_records.h"
#include "system/failure.h"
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
    std::string all = test::userFileBytes(test::numberedTestUsers(40, "05/01/94"));
    test::writeFile("USERS.DAT", all.substr(0, 10 * 256));
    ASSERT_EQ(::mkfifo(kWorkFiles[2], 0600), 0);

    std::string dates;
    bool hostDone = false;
    std::thread host([&] {
      // The second work file exists once the scan has measured and opened the
      // user file; it is then waiting for a reader of the third.
      if (!test::waitUntil([] { return test::fileExists(kWorkFiles[1]); }, 20)) return;
      test::writeFile("USERS.DAT", all.substr(0, static_cast<std::size_t>(c.recordsAfter) * 256));
      const int fd = ::open(kWorkFiles[2], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return;
      // Read until the scan closes its end, or give up after a while.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
          dates.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 && test::fileExists(kWorkFiles[1])) {
          hostDone = true;
          break;
        }
      }
      ::close(fd);
    });
    FileHandle screen(::open("/dev/null", O_RDWR | O_CLOEXEC));
    std::int64_t found = -1;
    std::string failure;
    try {
      Console console;
      openConsole(console, screen.fd, screen.fd);
      Config config{"BBS", "S", "USERS.DAT", "m", "a", "04/01/94", "R"};
      found = scanNewUsers(console, config);
    } catch (const Failure& error) {
      failure = error.reason;
    }
    host.join();
    ASSERT_EQ(failure, "") << c.name;
    EXPECT_TRUE(hostDone) << c.name << ": the scan never let go of the third work file";
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(dates.size(), c.dateLines * 12) << c.name;  // "05/01/94" quoted with CR LF
    EXPECT_EQ(test::readFile(kWorkFiles[0]).size(), c.dateLines * 35) << c.name;
  }
}

}  // namespace
}  // namespace arrivo
