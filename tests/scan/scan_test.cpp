// The scan of a user file: the work-file lines of the users it selects, its
// count, and what it reports as it goes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scan/arrivals.h"
#include "scan/scan_run.h"
#include "scan/work_files.h"
#include "support/forked_test.h"
#include "support/scratch.h"
#include "support/user_records.h"
#include "system/signals.h"

namespace arrivo {
namespace {

TEST_F(ScanRun, TheNameChoiceChoosesTheNameField) {
  struct Case {
    std::string nameChoice;
    std::string name;  // the name written for user 1
  };
  const Case cases[] = {
      {"R", "Real 1"}, {"r", "Real 1"}, {"A", "Alias 1"}, {"a", "Alias 1"},
      {"X", ""},       {"R ", ""},      {"Real", ""},     {"", ""},
  };
  writeUsers({test::numberedTestUser(1, "04/01/94")});
  for (const auto& c : cases) {
    config.nameChoice = c.nameChoice;
    ASSERT_EQ(scan(), 1) << reason;
    EXPECT_EQ(fileLines(kWorkFileNames[0]), std::vector<std::string>{quoted(padded(c.name, 31))}) << c.nameChoice;
    EXPECT_EQ(fileLines(kWorkFileNames[1]), std::vector<std::string>{quoted(padded("City 1", 31))}) << c.nameChoice;
  }
}

TEST_F(ScanRun, NameFieldsAreNotReadWhenNeitherIsChosen) {
  // Neither name field has its NUL; only a choice that reads one fails.
  writeUsers({{test::fullField(31), "Dover", "04/01/94", test::fullField(31)}});
  for (const char* choice : {"X", "R", "A"}) {
    config.nameChoice = choice;
    EXPECT_EQ(scan(), std::string(choice) == "X" ? 1 : -1) << choice;
  }
}

TEST_F(ScanRun, LinesOfTheWorkFiles) {
  writeUsers({
      {"Ann Lee, Jr.", "Little Rock, AR", "04/05/94", "x"},
      {"Old Timer", "Hope, AR", "01/02/93", "x"},
      {"  Lead Blanks", "  Dover", "4/5/94", "x"},
      {"", "", "12/31/94", "x"},
      {std::string(30, 'N'), std::string(30, 'C'), "04/01/94", "x"},
  });
  ASSERT_EQ(scan(), 4) << reason;
  EXPECT_EQ(test::readFile(kWorkFileNames[0]), "\"Ann Lee, Jr.                   \"\r\n"
                                            "\"  Lead Blanks                  \"\r\n"
                                            "\"                               \"\r\n"
                                            "\"" + std::string(30, 'N') + " \"\r\n");
  EXPECT_EQ(fileLines(kWorkFileNames[1]),
            (std::vector<std::string>{quoted(padded("Little Rock, AR", 31)), quoted(padded("  Dover", 31)), quoted(padded("", 31)),
                                      quoted(std::string(30, 'C') + " ")}));
  // Dates are carried as found, not widened.
  EXPECT_EQ(test::readFile(kWorkFileNames[2]), "\"04/05/94\"\r\n\"4/5/94\"\r\n\"12/31/94\"\r\n\"04/01/94\"\r\n");
}

TEST_F(ScanRun, QuotesAndEndOfTextInFieldsKeepOneValuePerLine) {
  writeUsers({
      {"Jo \"JJ\" Lee", "\"Quoted\" Town", "04/05/94", "x"},
      {std::string("Ctrl\x1aZed"), "Hope, AR", "04/06/94", "x"},
      {"Plain", "Dover", "04/07/94", "x"},
  });
  ASSERT_EQ(scan(), 3) << reason;
  EXPECT_EQ(fileLines(kWorkFileNames[0]), (std::vector<std::string>{quoted(padded("Jo 'JJ' Lee", 31)),
                                                                      quoted(padded("Ctrl Zed", 31)), quoted(padded("Plain", 31))}));
  // Read back, every row still belongs to one user.
  ArrivalsList list = loadArrivalsList();
  const char* names[] = {"Jo 'JJ' Lee", "Ctrl Zed", "Plain"};
  const char* cities[] = {"'Quoted' Town", "Hope, AR", "Dover"};
  const char* dates[] = {"04/05/94", "04/06/94", "04/07/94"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(test::cellText(list.rows[i].name), padded(names[i], 31));
    EXPECT_EQ(test::cellText(list.rows[i].city), padded(cities[i], 31));
    EXPECT_EQ(test::cellText(list.rows[i].firstCall), dates[i]);
  }
  EXPECT_FALSE(rowInUse(list.rows[3]));
}

TEST_F(ScanRun, NoWholeRecordGivesEmptyWorkFilesAndNoCountLine) {
  for (std::size_t bytes : {0, 1, 255}) {
    for (const char* name : kWorkFileNames) test::writeFile(name, "\"left by a failed run\"\r\n");
    test::writeFile(config.usersPath, std::string(bytes, 'x'));
    ASSERT_EQ(scan(), 0) << reason;
    for (const char* name : kWorkFileNames) EXPECT_EQ(test::readFile(name), "") << name << " " << bytes;
    ASSERT_TRUE(progress.length.has_value());
    EXPECT_EQ(progress.length->bytes, static_cast<std::int64_t>(bytes));
    EXPECT_TRUE(progress.reports.empty()) << bytes;
  }
}

TEST_F(ScanRun, NobodyNewShowsZeroes) {
  writeUsers(mixOfUsers(3, 1000));
  ASSERT_EQ(scan(), 0) << reason;
  for (const char* name : kWorkFileNames) EXPECT_EQ(test::readFile(name), "") << name;
  EXPECT_EQ(progress.reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {2, 0}, {3, 0}}));
  EXPECT_EQ(lastPercentage(), 0);
}

TEST_F(ScanRun, EveryRecordIsReportedWithTheCountSoFar) {
  struct Case {
    int records;
    int newEvery;
    std::string partial;  // bytes of a partial last record
    std::int64_t count;
    std::int64_t percentage;
  };
  const Case cases[] = {
      {100, 14, "", 7, 7},
      {3, 3, "", 1, 33},
      {10, 1, std::string(128, 'x'), 10, 95},
      {1000, 1, "", 1000, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    writeUsers(mixOfUsers(c.records, c.newEvery), c.partial);
    ASSERT_EQ(scan(), c.count) << reason;
    ASSERT_EQ(progress.reports.size(), static_cast<std::size_t>(c.records));
    for (std::size_t i = 0; i < progress.reports.size(); ++i) {
      const auto [n, found] = progress.reports[i];
      ASSERT_EQ(n, static_cast<std::int64_t>(i + 1));
      ASSERT_EQ(found, static_cast<std::int64_t>(i + 1) / c.newEvery);
    }
    EXPECT_EQ(lastPercentage(), c.percentage);
    EXPECT_EQ(fileLines(kWorkFileNames[2]).size(), static_cast<std::size_t>(c.count));
  }
}

TEST_F(ScanRun, FiftyThreeOfAHundred) {
  std::vector<TestUser> users = mixOfUsers(100, 1000);
  for (int k = 0; k < 53; ++k) users[static_cast<std::size_t>(k * 100 / 53)].firstCall = "04/01/94";
  writeUsers(users);
  ASSERT_EQ(scan(), 53) << reason;
  EXPECT_EQ(lastPercentage(), 53);
}

TEST_F(ScanRun, ThreeHundredNewUsersAllInTheWorkFilesAndTheFirst125Listed) {
  writeUsers(test::numberedTestUsers(300, "04/01/94"));
  ASSERT_EQ(scan(), 300) << reason;
  for (const char* name : kWorkFileNames) EXPECT_EQ(fileLines(name).size(), 300u) << name;
  EXPECT_EQ(fileLines(kWorkFileNames[0])[299], quoted(padded("Real 300", 31)));
  ArrivalsList list = loadArrivalsList();
  for (std::size_t i = 0; i < kListRows; ++i) {
    ASSERT_TRUE(rowInUse(list.rows[i])) << i;
    ASSERT_EQ(test::cellText(list.rows[i].name), padded("Real " + std::to_string(i + 1), 31));
    ASSERT_EQ(test::cellText(list.rows[i].city), padded("City " + std::to_string(i + 1), 31));
  }
}

// A work file goes to the disk in whole blocks of 64 KiB, a line split
// between two, from a buffer that holds a block and the longest line. After
// 20,597 names and cities of 35 bytes a line, the next one starts on a
// block's last byte: the fullest the buffer gets. Over a user file of many
// blocks, every line comes out whole and in order.
TEST_F(ScanRun, FullWorkFileBlocksKeepEveryLineWholeAndInOrder) {
  constexpr int kUsers = 20'597 + 3;
  writeUsers(test::numberedTestUsers(kUsers, "04/01/94"));
  ASSERT_EQ(scan(), kUsers) << reason;
  std::string names;
  std::string cities;
  for (int k = 1; k <= kUsers; ++k) {
    names += quoted(padded("Real " + std::to_string(k), 31)) + "\r\n";
    cities += quoted(padded("City " + std::to_string(k), 31)) + "\r\n";
  }
  EXPECT_EQ(test::readFile(kWorkFileNames[0]), names);
  EXPECT_EQ(test::readFile(kWorkFileNames[1]), cities);
  EXPECT_EQ(fileLines(kWorkFileNames[2]), std::vector<std::string>(kUsers, quoted("04/01/94")));
}

// The signals are looked at after every record: one that comes while a
// record is taken ends the scan before the next, even inside a block of the
// user file, where no call is made from one record to the next.
TEST_F(ScanRun, ASignalEndsTheScanBeforeTheNextRecord) {
  writeUsers(test::numberedTestUsers(100, "04/01/94"));
  test::expectInChild([this] {
    installSignalHandlers();
    struct SignalledAtThree : RecordedProgress {
      void reached(std::int64_t n, std::int64_t found) override {
        RecordedProgress::reached(n, found);
        if (n == 3) ::raise(SIGTERM);
      }
    } signalled;
    try {
      scanNewUsers(config, test::lookUpRunFiles(config), signalled);
      ADD_FAILURE() << "the scan went on to its end";
    } catch (const Interrupted& interrupted) {
      EXPECT_EQ(interrupted.signal, SIGTERM);
    }
    EXPECT_EQ(signalled.reports.size(), 3u);
  });
}

}  // namespace
}  // namespace arrivo
