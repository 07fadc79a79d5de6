// The work files: how a selected user's line is laid out, that a work file
// never stands for another file, and what an unclosed one leaves.
#include "scan/work_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/forked_test.h"
#include "support/run_file_targets.h"
#include "support/scratch.h"
#include "system/failure.h"
#include "config/config.h"
#include "system/signals.h"
#include "text/text.h"

namespace arrivo {
namespace {

// The rule, written out on its own: the value cut or padded with blanks to
// width, a double quote in it as an apostrophe and a byte 26 as a blank,
// between double quotes, then CR LF.
std::string expectedLine(const std::string& value, std::size_t width) {
  std::string cell = value.substr(0, width);
  cell.resize(width, ' ');
  for (char& c : cell) {
    if (c == '"') c = '\'';
    if (c == '\x1a') c = ' ';
  }
  return "\"" + cell + "\"\r\n";
}

// The lines of one selected user, written as the scan writes them and read
// back from the three work files.
struct WrittenLines {
  std::string name;
  std::string city;
  std::string firstCall;
};

WrittenLines writtenFor(const std::string& name, const std::string& city, const std::string& firstCall) {
  test::ScratchDir scratch;
  Config config;
  config.usersPath = "USERS.DAT";
  config.monoPath = "bull.txt";
  config.ansiPath = "bull.ans";
  {
    WorkFiles work = createWorkFiles(test::lookUpRunFiles(config));
    addSelectedUser(work, {name, false}, {city, false}, {firstCall, false});
    closeWorkFiles(work);
  }
  return {test::readFile("arrivo1.dat"), test::readFile("arrivo2.dat"), test::readFile("arrivo3.dat")};
}

// A name and a city are padded or cut to 31 bytes; a first call is carried
// as it is, at whatever length; in each, a double quote becomes an
// apostrophe and a byte 26 a blank, and nothing else changes.
TEST(WorkFileLine, PaddedOrCutWithQuoteAndEndOfTextReplaced) {
  struct Case {
    std::string value;
    std::string cell;  // as a name or a city
  };
  const Case cases[] = {
      {"Ann", "Ann" + std::string(28, ' ')},
      {"", std::string(31, ' ')},
      {"Little Rock, AR", "Little Rock, AR" + std::string(16, ' ')},
      {std::string(40, 'x'), std::string(31, 'x')},
      {std::string(31, 'y'), std::string(31, 'y')},
      {"Jo \"JJ\" Lee", "Jo 'JJ' Lee" + std::string(20, ' ')},
      {"a\x1a" "b", "a b" + std::string(28, ' ')},
      {"\"", "'" + std::string(30, ' ')},
      {"tab\tand\r\n", "tab\tand\r\n" + std::string(22, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const WrittenLines lines = writtenFor(c.value, c.value, c.value);
    EXPECT_EQ(lines.name, "\"" + c.cell + "\"\r\n");
    EXPECT_EQ(lines.city, "\"" + c.cell + "\"\r\n");
    EXPECT_EQ(lines.firstCall, expectedLine(c.value, c.value.size()));
  }
}

TEST(WorkFileLine, QuoteOrEndOfTextAtEveryPlace) {
  for (std::size_t length = 1; length <= 31; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char special : {'"', '\x1a'}) {
        std::string value(length, 'x');
        value[at] = special;
        const WrittenLines lines = writtenFor(value, "", "04/01/94");
        ASSERT_EQ(lines.name, expectedLine(value, 31)) << length << " " << at;
      }
    }
  }
}

// A directory with a user file, arrivo.cfg and two bulletins, each with its
// own content, so that any one of them written over shows.
struct WorkFileNames : testing::Test {
  test::ScratchDir scratch;
  Config config;

  WorkFileNames() {
    config.usersPath = "USERS.DAT";
    config.monoPath = "bull.txt";
    config.ansiPath = "bull.ans";
    for (const char* name : {"USERS.DAT", "arrivo.cfg", "bull.txt", "bull.ans"}) test::writeFile(name, name);
  }
};

TEST_F(WorkFileNames, ANameThatLeadsToAnotherFileTouchesNothing) {
  struct Case {
    const char* workFile;
    const char* other;
    bool symbolic;
    const char* reason;
  };
  const Case cases[] = {
      {"arrivo1.dat", "USERS.DAT", true, "the work file arrivo1.dat is a symbolic link; a work file must be a file of its own"},
      {"arrivo2.dat", "USERS.DAT", false, "the work file arrivo2.dat has 2 names (hard links); a work file must be a file of its own"},
      {"arrivo3.dat", "arrivo.cfg", false, "the work file arrivo3.dat has 2 names (hard links); a work file must be a file of its own"},
      {"arrivo2.dat", "bull.txt", true, "the work file arrivo2.dat is a symbolic link; a work file must be a file of its own"},
      // The first file opened is the one the link leads to: told by identity.
      {"arrivo3.dat", "arrivo1.dat", true, "the work file arrivo1.dat is the same file as the work file arrivo3.dat"},
  };
  for (const auto& c : cases) {
    for (const char* name : kWorkFileNames) test::writeFile(name, std::string("old ") + name);
    ::unlink(c.workFile);
    ASSERT_EQ(c.symbolic ? ::symlink(c.other, c.workFile) : ::link(c.other, c.workFile), 0) << c.workFile;
    const std::string before = test::listDirectory(scratch.path);
    try {
      createWorkFiles(test::lookUpRunFiles(config));
      ADD_FAILURE() << c.reason;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.reason, c.reason);
    }
    EXPECT_EQ(test::listDirectory(scratch.path), before) << c.reason;
    for (const char* name : {"USERS.DAT", "arrivo.cfg", "bull.txt", "bull.ans"})
      EXPECT_EQ(test::readFile(name), name) << c.reason;
    ::unlink(c.workFile);
  }
}

TEST_F(WorkFileNames, AFileOfItsOwnThatIsAnotherOfTheRunsFilesTouchesNothing) {
  // One name, no link: the configuration names a work file for another file.
  struct Case {
    const char* usersPath;
    const char* monoPath;
    const char* reason;
  };
  const Case cases[] = {
      {"arrivo1.dat", "bull.txt", "the work file arrivo1.dat is the same file as the user file arrivo1.dat"},
      {"USERS.DAT", "arrivo2.dat", "the work file arrivo2.dat is the same file as the MONO bulletin arrivo2.dat"},
  };
  for (const auto& c : cases) {
    for (const char* name : kWorkFileNames) test::writeFile(name, std::string("old ") + name);
    config.usersPath = c.usersPath;
    config.monoPath = c.monoPath;
    try {
      createWorkFiles(test::lookUpRunFiles(config));
      ADD_FAILURE() << c.reason;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.reason, c.reason);
    }
    EXPECT_EQ(test::readFile(c.usersPath), std::string(c.usersPath) == "USERS.DAT" ? "USERS.DAT" : "old arrivo1.dat");
    EXPECT_EQ(test::readFile(c.monoPath), std::string(c.monoPath) == "bull.txt" ? "bull.txt" : "old arrivo2.dat");
  }
}

// A truncate is what has ext4 write a short-lived file out to the disk at
// close, so a work file already empty must not be cut: nothing is to be
// removed from it, and its modification time, which a truncate sets even
// when it removes nothing, stays as it was.
TEST_F(WorkFileNames, OnlyAWorkFileThatHoldsBytesIsCut) {
  constexpr time_t kOldTime = 1'000'000'000;  // September 2001
  for (const char* old : {"", "\"old\"\r\n"}) {
    for (const char* name : kWorkFileNames) {
      test::writeFile(name, old);
      const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, name, times, 0), 0) << name;
    }
    WorkFiles work = createWorkFiles(test::lookUpRunFiles(config));
    closeWorkFiles(work);
    for (const char* name : kWorkFileNames) {
      struct stat status {};
      ASSERT_EQ(::stat(name, &status), 0) << name;
      const char* before = *old == 0 ? " was empty" : " held a line";
      EXPECT_EQ(status.st_size, 0) << name << before;
      EXPECT_EQ(status.st_mtim.tv_sec == kOldTime, *old == 0) << name << before;
    }
  }
}

TEST_F(WorkFileNames, UnclosedFilesKeepTheirCompleteLinesUnlessASignalIsEndingTheProgram) {
  // One user, and enough for more than one block of names: a line may then
  // be split between what was written and what was still gathered.
  for (int users : {1, 2000}) {
    for (bool signalled : {false, true}) {
      SCOPED_TRACE(std::to_string(users) + (signalled ? " signalled" : ""));
      test::expectInChild([&] {
        installSignalHandlers();
        std::string names;
        std::string dates;
        {
          WorkFiles work = createWorkFiles(test::lookUpRunFiles(config));
          for (int k = 1; k <= users; ++k) {
            const std::string name = "User " + std::to_string(k);
            addSelectedUser(work, {name, true}, {"Dover", true}, {"04/01/94", true});
            names += expectedLine(name, 31);
            dates += "\"04/01/94\"\r\n";
          }
          if (signalled) ::kill(::getpid(), SIGTERM);
        }
        const std::string written = test::readFile("arrivo1.dat");
        if (!signalled) {
          EXPECT_EQ(written, names);
          EXPECT_EQ(test::readFile("arrivo3.dat"), dates);
        } else if (users == 1) {
          EXPECT_EQ(written, "");
          EXPECT_EQ(test::readFile("arrivo3.dat"), "");
        } else {
          // What was written before the signal stays, and nothing more.
          EXPECT_LT(written.size(), names.size());
          EXPECT_EQ(names.substr(0, written.size()), written);
        }
      });
    }
  }
}

}  // namespace
}  // namespace arrivo
