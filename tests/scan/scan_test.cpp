#include "scan/scan.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scan/arrivals.h"
#include "scan/work_files.h"
#include "support/child.h"
#include "support/scratch.h"
#include "support/user_records.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {
namespace {

using test::TestUser;

TEST(IsNewUser, FirstCallAgainstSinceDate) {
  struct Case {
    const char* firstCall;
    const char* sinceDate;
    bool isNew;
  };
  const Case cases[] = {
      {"04/01/94", "04/01/94", true},   // the since date itself counts
      {"03/31/94", "04/01/94", false},
      {"12/31/94", "04/01/94", true},
      {"02/15/95", "04/01/94", true},   // a later year, whatever the month
      {"12/31/93", "04/01/94", false},  // an earlier year
      {"", "04/01/94", false},
      // Two-digit years are 1980-2079.
      {"01/01/00", "04/01/94", true},
      {"12/31/79", "04/01/94", true},
      {"12/31/80", "04/01/94", false},
      {"12/31/95", "01/01/26", false},
      {"01/01/26", "01/01/26", true},
      {"12/31/25", "01/01/26", false},
      {"02/01/27", "01/01/26", true},
      {"01/01/80", "12/31/79", false},
      // A year that is not two digits: the years, then the dates, as texts.
      {"4/1/9", "04/01/94", false},     // "/9" sorts below "94"
      {"x", "04/01/94", true},          // "x" sorts above "94"
      {"04/01/9A", "04/01/94", true},
      {"04/01/94", "04/01/XY", false},
      {"04/01/94", "", true},           // every text is >= the empty one
      {"4/01/94", "04/01/94", true},    // same year; "4" sorts above "0"
      {"04/01/94 ", "04/01/94", false},  // the year is "4 ", below "94"
  };
  for (const auto& c : cases)
    EXPECT_EQ(isNewUser(c.firstCall, c.sinceDate), c.isNew) << c.firstCall << " since " << c.sinceDate;
}

TEST(NewUserPercentage, WholePartOfTheShareWithThePartialRecordKept) {
  struct Case {
    std::int64_t found;
    std::int64_t fileBytes;
    std::int64_t percentage;
  };
  const Case cases[] = {
      {53, 100 * 256, 53}, {1, 3 * 256, 33},  {10, 2688, 95},   {0, 256, 0},
      {7, 100 * 256, 7},   {3, 3 * 256, 100}, {32'767, 8'388'479, 99},
      {32'767, 32'767 * 256, 100},            {1, 32'767 * 256, 0},
      {0, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(newUserPercentage(c.found, RecordCount{c.fileBytes}), c.percentage) << c.found << " of " << c.fileBytes;
}

// The texts written at one screen position, in order, from the bytes sent to
// the terminal: each starts after the cursor is placed there and the colour
// set, and ends at the line end that writeLine adds.
std::vector<std::string> textsAt(const std::string& screen, int row, int column) {
  const std::string place = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  std::vector<std::string> texts;
  for (std::size_t at = screen.find(place); at != std::string::npos; at = screen.find(place, at + 1)) {
    std::size_t start = at + place.size();
    while (screen.compare(start, 2, "\x1b[") == 0) start = screen.find('m', start) + 1;
    texts.push_back(screen.substr(start, screen.find("\r\n", start) - start));
  }
  return texts;
}

std::vector<std::string> workFileLines(const char* name) {
  std::string content = test::readFile(name);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << name << " ends inside a line";
    if (end == std::string::npos) break;
    lines.push_back(content.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string quoted(const std::string& value) { return "\"" + value + "\""; }

std::string cell31(const std::string& value) { return padToWidth(value, 31); }

// A scan in a scratch directory, with the screen going to a file.
struct ScanRun : testing::Test {
  test::ScratchDir scratch;
  Config config;

  ScanRun() {
    config.bbsName = "Harbor Lights";
    config.sysopName = "Sam Sysop";
    config.usersPath = "USERS.DAT";
    config.monoPath = "bullet8.bbs";
    config.ansiPath = "bullet8.ans";
    config.sinceDate = "04/01/94";
    config.nameChoice = "R";
  }

  void writeUsers(const std::vector<TestUser>& users, const std::string& tail = "") {
    test::writeFile(config.usersPath, test::userFileBytes(users) + tail);
  }

  // Runs the scan; returns foundCount, or -1 when it failed. The bytes sent
  // to the screen are left in screen.
  std::int64_t scan() {
    std::int64_t found = -1;
    reason.clear();
    {
      FileHandle in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      FileHandle out(::open("screen.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      Console console;
      openConsole(console, in.fd, out.fd);
      try {
        found = scanNewUsers(console, config);
      } catch (const Failure& failure) {
        reason = failure.reason;
      }
      flushConsole(console);
    }
    screen = test::readFile("screen.out");
    return found;
  }

  std::string screen;
  std::string reason;
};

std::vector<TestUser> mixOfUsers(int records, int newEvery) {
  std::vector<TestUser> users;
  for (int k = 1; k <= records; ++k) users.push_back(test::numberedTestUser(k, k % newEvery == 0 ? "05/06/94" : "03/31/94"));
  return users;
}

TEST_F(ScanRun, StartLinesAndNameChoice) {
  struct Case {
    std::string nameChoice;
    std::string row12;  // empty: nothing on row 12
    std::string name;   // the name written for user 1
  };
  const Case cases[] = {
      {"R", "Searching for New Users' REAL name.", "Real 1"},
      {"r", "Searching for New Users' REAL name.", "Real 1"},
      {"A", "Searching for New Users' ALIAS name.", "Alias 1"},
      {"a", "Searching for New Users' ALIAS name.", "Alias 1"},
      {"X", "", ""},
      {"R ", "", ""},
      {"Real", "", ""},
      {"", "", ""},
  };
  writeUsers({test::numberedTestUser(1, "04/01/94")});
  for (const auto& c : cases) {
    config.nameChoice = c.nameChoice;
    ASSERT_EQ(scan(), 1) << reason;
    EXPECT_EQ(textsAt(screen, 10, 22), std::vector<std::string>{"Searching for New Users Since: "});
    EXPECT_EQ(textsAt(screen, 10, 54), std::vector<std::string>{"04/01/94"});
    std::vector<std::string> row12 = textsAt(screen, 12, 24);
    if (c.row12.empty()) {
      EXPECT_TRUE(row12.empty()) << c.nameChoice;
    } else {
      EXPECT_EQ(row12, std::vector<std::string>{c.row12}) << c.nameChoice;
    }
    EXPECT_EQ(workFileLines(kWorkFiles[0]), std::vector<std::string>{quoted(cell31(c.name))}) << c.nameChoice;
    EXPECT_EQ(workFileLines(kWorkFiles[1]), std::vector<std::string>{quoted(cell31("City 1"))}) << c.nameChoice;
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
  EXPECT_EQ(test::readFile(kWorkFiles[0]), "\"Ann Lee, Jr.                   \"\r\n"
                                            "\"  Lead Blanks                  \"\r\n"
                                            "\"                               \"\r\n"
                                            "\"" + std::string(30, 'N') + " \"\r\n");
  EXPECT_EQ(workFileLines(kWorkFiles[1]),
            (std::vector<std::string>{quoted(cell31("Little Rock, AR")), quoted(cell31("  Dover")), quoted(cell31("")),
                                      quoted(std::string(30, 'C') + " ")}));
  // Dates are carried as found, not widened.
  EXPECT_EQ(test::readFile(kWorkFiles[2]), "\"04/05/94\"\r\n\"4/5/94\"\r\n\"12/31/94\"\r\n\"04/01/94\"\r\n");
}

TEST_F(ScanRun, QuotesAndEndOfTextInFieldsKeepOneValuePerLine) {
  writeUsers({
      {"Jo \"JJ\" Lee", "\"Quoted\" Town", "04/05/94", "x"},
      {std::string("Ctrl\x1aZed"), "Hope, AR", "04/06/94", "x"},
      {"Plain", "Dover", "04/07/94", "x"},
  });
  ASSERT_EQ(scan(), 3) << reason;
  EXPECT_EQ(workFileLines(kWorkFiles[0]), (std::vector<std::string>{quoted(cell31("Jo 'JJ' Lee")),
                                                                      quoted(cell31("Ctrl Zed")), quoted(cell31("Plain"))}));
  // Read back, every row still belongs to one user.
  ArrivalsList list = loadArrivalsList();
  const char* names[] = {"Jo 'JJ' Lee", "Ctrl Zed", "Plain"};
  const char* cities[] = {"'Quoted' Town", "Hope, AR", "Dover"};
  const char* dates[] = {"04/05/94", "04/06/94", "04/07/94"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::string(list.rows[i].name.data(), 31), cell31(names[i]));
    EXPECT_EQ(std::string(list.rows[i].city.data(), 31), cell31(cities[i]));
    EXPECT_EQ(std::string(list.rows[i].firstCall.data(), 8), dates[i]);
  }
  EXPECT_FALSE(rowInUse(list.rows[3]));
}

TEST_F(ScanRun, NoWholeRecordGivesEmptyWorkFilesAndNoCountLine) {
  for (std::size_t bytes : {0, 1, 255}) {
    for (const char* name : kWorkFiles) test::writeFile(name, "\"left by a failed run\"\r\n");
    test::writeFile(config.usersPath, std::string(bytes, 'x'));
    ASSERT_EQ(scan(), 0) << reason;
    for (const char* name : kWorkFiles) EXPECT_EQ(test::readFile(name), "") << name << " " << bytes;
    EXPECT_EQ(textsAt(screen, 10, 22).size(), 1u);
    EXPECT_TRUE(textsAt(screen, 14, 23).empty()) << bytes;
  }
}

TEST_F(ScanRun, NobodyNewShowsZeroes) {
  writeUsers(mixOfUsers(3, 1000));
  ASSERT_EQ(scan(), 0) << reason;
  for (const char* name : kWorkFiles) EXPECT_EQ(test::readFile(name), "") << name;
  EXPECT_EQ(textsAt(screen, 14, 23).back(), "New Users Found = ");
  EXPECT_EQ(textsAt(screen, 14, 40).back(), " 0 ");
  EXPECT_EQ(textsAt(screen, 14, 47).back(), "% of Users:");
  EXPECT_EQ(textsAt(screen, 14, 58).back(), " 0 ");
}

TEST_F(ScanRun, CountAndPercentageAfterTheLastRecord) {
  struct Case {
    int records;
    int newEvery;
    std::string partial;  // bytes of a partial last record
    std::string count;
    std::string percentage;
  };
  const Case cases[] = {
      {100, 14, "", " 7 ", " 7 "},
      {3, 3, "", " 1 ", " 33 "},
      {10, 1, std::string(128, 'x'), " 10 ", " 95 "},
      {1000, 1, "", " 1000 ", " 100 "},
  };
  for (const auto& c : cases) {
    writeUsers(mixOfUsers(c.records, c.newEvery), c.partial);
    scan();
    ASSERT_FALSE(textsAt(screen, 14, 40).empty()) << reason;
    EXPECT_EQ(textsAt(screen, 14, 40).back(), c.count) << c.records;
    EXPECT_EQ(textsAt(screen, 14, 58).back(), c.percentage) << c.records;
    EXPECT_EQ(workFileLines(kWorkFiles[2]).size(), std::stoul(c.count.substr(1)));
    // The counter is drawn after the first record, the last, and otherwise
    // at most once in 64 records, when the clock is looked at.
    EXPECT_LE(textsAt(screen, 14, 40).size(), static_cast<std::size_t>(c.records / 64 + 2)) << c.records;
  }
}

TEST_F(ScanRun, FiftyThreeOfAHundred) {
  std::vector<TestUser> users = mixOfUsers(100, 1000);
  for (int k = 0; k < 53; ++k) users[static_cast<std::size_t>(k * 100 / 53)].firstCall = "04/01/94";
  writeUsers(users);
  ASSERT_EQ(scan(), 53) << reason;
  EXPECT_EQ(textsAt(screen, 14, 58).back(), " 53 ");
}

TEST_F(ScanRun, ThreeHundredNewUsersAllInTheWorkFilesAndTheFirst125Listed) {
  std::vector<TestUser> users;
  for (int k = 1; k <= 300; ++k) users.push_back(test::numberedTestUser(k, "04/01/94"));
  writeUsers(users);
  ASSERT_EQ(scan(), 300) << reason;
  for (const char* name : kWorkFiles) EXPECT_EQ(workFileLines(name).size(), 300u) << name;
  EXPECT_EQ(workFileLines(kWorkFiles[0])[299], quoted(cell31("Real 300")));
  ArrivalsList list = loadArrivalsList();
  for (std::size_t i = 0; i < kListRows; ++i) {
    ASSERT_TRUE(rowInUse(list.rows[i])) << i;
    ASSERT_EQ(std::string(list.rows[i].name.data(), 31), cell31("Real " + std::to_string(i + 1)));
    ASSERT_EQ(std::string(list.rows[i].city.data(), 31), cell31("City " + std::to_string(i + 1)));
  }
}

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
    for (const char* name : kWorkFiles)
      EXPECT_EQ(workFileLines(name).size(), static_cast<std::size_t>(c.goodRecords)) << name;
    EXPECT_EQ(workFileLines(kWorkFiles[0]).back(), quoted(cell31("Real " + std::to_string(c.goodRecords))));
  }
}

TEST_F(ScanRun, OldWorkFilesAreReplacedOnceTheUserFileIsOpen) {
  for (const char* name : kWorkFiles) test::writeFile(name, "\"old 1\"\r\n\"old 2\"\r\n");
  writeUsers(mixOfUsers(4, 2));
  ASSERT_EQ(scan(), 2) << reason;
  EXPECT_EQ(workFileLines(kWorkFiles[0]), (std::vector<std::string>{quoted(cell31("Real 2")), quoted(cell31("Real 4"))}));
}

TEST_F(ScanRun, UserFileThatCannotBeUsedLeavesOldWorkFilesAlone) {
  ASSERT_EQ(::mkdir("BBSDIR", 0755), 0);
  ASSERT_EQ(::mkfifo("PIPE", 0644), 0);
  test::writeFile("BIG.DAT", "");
  ASSERT_EQ(::truncate("BIG.DAT", 8'388'480), 0);
  for (const char* name : kWorkFiles) test::writeFile(name, "\"old\"\r\n");
  const std::string before = test::listDirectory(scratch.path);
  for (const char* path : {"MISSING.DAT", "BBSDIR", "PIPE", "BBSDIR/USERS.DAT", "NODIR/USERS.DAT", "BIG.DAT"}) {
    config.usersPath = path;
    EXPECT_EQ(scan(), -1) << path;
    // The screen file comes and goes with each scan; nothing else appears.
    ::unlink("screen.out");
    EXPECT_EQ(test::listDirectory(scratch.path), before) << path;
    for (const char* name : kWorkFiles) EXPECT_EQ(test::readFile(name), "\"old\"\r\n") << name << " " << path;
  }
}

TEST_F(ScanRun, UnreadableUserFileFailsBeforeTheWorkFilesAreTouched) {
  writeUsers(mixOfUsers(3, 1));
  ASSERT_EQ(::chmod(config.usersPath.c_str(), 0), 0);
  for (const char* name : kWorkFiles) {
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
  for (const char* name : kWorkFiles) EXPECT_EQ(test::readFile(name), "\"old\"\r\n") << name;
}

TEST_F(ScanRun, LargestFileIsReadToItsLastRecord) {
  // 32,767 empty records (none new) and a partial one; the last whole record
  // is the only new user.
  test::writeFile(config.usersPath, "");
  ASSERT_EQ(::truncate(config.usersPath.c_str(), 8'388'479), 0);
  {
    FileHandle file(::open(config.usersPath.c_str(), O_WRONLY | O_CLOEXEC));
    std::string last = test::userRecordBytes(test::numberedTestUser(32'767, "04/01/94"));
    ASSERT_EQ(::pwrite(file.fd, last.data(), last.size(), off_t{32'766} * 256), 256);
  }
  ASSERT_EQ(scan(), 1) << reason;
  EXPECT_EQ(workFileLines(kWorkFiles[0]), std::vector<std::string>{quoted(cell31("Real 32767"))});
  EXPECT_EQ(textsAt(screen, 14, 58).back(), " 0 ");
}

TEST_F(ScanRun, RecordedSignalEndsTheScanBeforeAnyWorkFileIsTouched) {
  writeUsers(mixOfUsers(10, 1));
  for (const char* name : kWorkFiles) test::writeFile(name, "\"old\"\r\n");
  recordSignal(SIGTERM);
  EXPECT_THROW(scan(), Interrupted);
  clearRecordedSignal();
  // Taken at the first chance, the screen's first write: the work files of
  // an earlier run are neither emptied nor written.
  for (const char* name : kWorkFiles) EXPECT_EQ(test::readFile(name), "\"old\"\r\n") << name;
}

}  // namespace
}  // namespace arrivo
