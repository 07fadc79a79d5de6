// arrivo --days N: a normal run whose since date is N days before today, for
// that run alone; today comes from the clock, which the test build of the
// program reads as the test chooses.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs.h"
#include "support/expected_bulletins.h"
#include "support/lines.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

// Noon on 12/26/2026 and on 01/05/2027, in UTC: the same date in every
// time zone of whole hours from UTC-11 to UTC+11.
constexpr long long kDecember26 = 1'798'286'400;
constexpr long long kJanuary5 = 1'799'150'400;

RunResult runOn(const ScratchDir& dir, long long clock, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"env", "TZ=UTC",
                                   "ARRIVO_TEST_FAULTS=clockGetTime:1:at:" + std::to_string(clock) + ":every",
                                   ARRIVO_FAULTY_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runCommand(argv, inDirectory(dir.path, "x"));
}

const std::vector<TestUser> kUsers = {
    numberedTestUser(1, "05/01/94"), numberedTestUser(2, "11/25/26"), numberedTestUser(3, "11/26/26"),
    numberedTestUser(4, "12/26/26"), numberedTestUser(5, "12/20/26")};

TEST(RollingWindow, TheSinceDateIsTheDaysBeforeTodayForThisRunAlone) {
  struct Case {
    long long clock;
    std::vector<std::string> arguments;
    std::vector<int> listed;  // the users listed, in file order
    std::string since;
  };
  const Case cases[] = {
      {kDecember26, {"--days", "30"}, {3, 4, 5}, "11/26/26"},
      {kDecember26, {"--days=31"}, {2, 3, 4, 5}, "11/25/26"},
      {kDecember26, {"--days", "0"}, {4}, "12/26/26"},
      {kJanuary5, {"--days", "10"}, {4}, "12/26/26"},  // back across the new year
      {kDecember26, {"--days", "17161"}, {1, 2, 3, 4, 5}, "01/01/80"},
      {kDecember26, {}, {1, 2, 3, 4, 5}, "04/01/94"},  // arrivo.cfg's date, without --days
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? std::string("no --days") : c.arguments.back());
    ScratchDir dir;
    stageBbs(dir, kUsers);
    const std::string config = readFile(dir.file("arrivo.cfg"));
    RunResult run = runOn(dir, c.clock, c.arguments);
    ASSERT_EQ(run.status, exitedWith(0)) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<WrittenRow> rows;
    for (int k : c.listed) {
      const TestUser& user = kUsers[static_cast<std::size_t>(k - 1)];
      rows.push_back(writtenRow(static_cast<int>(rows.size()) + 1, user.realName, user.city, user.firstCall));
    }
    const Frame frame{"Test BBS", Header::name, c.since, std::to_string(c.listed.size())};
    EXPECT_EQ(fileLines(dir.file("bull.txt")), plain::file(frame, rows));
    EXPECT_EQ(fileLines(dir.file("bull.ans")), colour::file(frame, rows));
    EXPECT_NE(run.out.find(c.since), std::string::npos) << "the screen shows the date searched for";
    EXPECT_EQ(readFile(dir.file("arrivo.cfg")), config) << "arrivo.cfg stays as it was";
  }
}

// A window that reaches before 1980 has no MM/DD/YY date: the run fails on
// the error screen with the cause, before any file is touched.
TEST(RollingWindow, AWindowBeforeNineteenEightyFailsWithNothingTouched) {
  ScratchDir dir;
  stageBbs(dir, kUsers);
  const std::map<std::string, std::string> before = directoryContents(dir.path);
  RunResult run = runOn(dir, kDecember26, {"--days", "17162"});
  EXPECT_EQ(run.status, exitedWith(1));
  EXPECT_NE(run.out.find("Please check ARRIVO.CFG file for errors."), std::string::npos);
  EXPECT_EQ(run.err,
            "arrivo: the since date 17162 days before today, 12/31/1979, has a year that MM/DD/YY cannot hold: "
            "two-digit years stand for 1980 to 2079\n");
  EXPECT_EQ(directoryContents(dir.path), before);
}

}  // namespace
}  // namespace arrivo::test
