// The work files: how a selected user's line is laid out, that a work file
// never stands for another file, and what an unclosed one leaves.
#include "scan/work_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "support/forked_test.h"
#include "support/scratch.h"
#include "system/failure.h"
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

TEST(AppendWorkFileLine, PaddedOrCutWithQuoteAndEndOfTextReplaced) {
  struct Case {
    std::string value;
    std::size_t width;
    std::string line;
  };
  const Case cases[] = {
      {"Ann", 8, "\"Ann     \"\r\n"},
      {"", 4, "\"    \"\r\n"},
      {"Little Rock, AR", 15, "\"Little Rock, AR\"\r\n"},
      {std::string(40, 'x'), 31, "\"" + std::string(31, 'x') + "\"\r\n"},
      {"Jo \"JJ\" Lee", 11, "\"Jo 'JJ' Lee\"\r\n"},
      {"a\x1a" "b", 3, "\"a b\"\r\n"},
      {"\"", 1, "\"'\"\r\n"},
      {"abc", 0, "\"\"\r\n"},
      {"tab\tand\r\n", 9, "\"tab\tand\r\n\"\r\n"},
  };
  const std::string before = "\"lines of earlier records\"\r\n";
  for (const auto& c : cases) {
    Text out = before;
    appendWorkFileLine(out, c.value, c.width);
    EXPECT_EQ(out, before + c.line) << c.value << " " << c.width;
  }
}

TEST(AppendWorkFileLine, QuoteOrEndOfTextAtEveryPlace) {
  for (std::size_t length = 1; length <= 31; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char special : {'"', '\x1a'}) {
        std::string value(length, 'x');
        value[at] = special;
        Text out;
        appendWorkFileLine(out, value, 31);
        ASSERT_EQ(out, expectedLine(value, 31)) << length << " " << at;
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
      {"arrivo3.dat", "arrivo1.dat", true, "the work file arrivo3.dat is a symbolic link; a work file must be a file of its own"},
  };
  for (const auto& c : cases) {
    for (const char* name : kWorkFileNames) test::writeFile(name, std::string("old ") + name);
    ::unlink(c.workFile);
    ASSERT_EQ(c.symbolic ? ::symlink(c.other, c.workFile) : ::link(c.other, c.workFile), 0) << c.workFile;
    const std::string before = test::listDirectory(scratch.path);
    try {
      createWorkFiles(config);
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
      createWorkFiles(config);
      ADD_FAILURE() << c.reason;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.reason, c.reason);
    }
    EXPECT_EQ(test::readFile(c.usersPath), std::string(c.usersPath) == "USERS.DAT" ? "USERS.DAT" : "old arrivo1.dat");
    EXPECT_EQ(test::readFile(c.monoPath), std::string(c.monoPath) == "bull.txt" ? "bull.txt" : "old arrivo2.dat");
  }
}

TEST_F(WorkFileNames, OrdinaryOldWorkFilesAreEmptied) {
  for (const char* name : kWorkFileNames) test::writeFile(name, "\"old\"\r\n");
  WorkFiles work = createWorkFiles(config);
  closeWorkFiles(work);
  for (const char* name : kWorkFileNames) EXPECT_EQ(test::readFile(name), "") << name;
}

TEST_F(WorkFileNames, UnclosedFilesKeepTheirLinesUnlessASignalIsEndingTheProgram) {
  for (bool signalled : {false, true}) {
    SCOPED_TRACE(signalled);
    test::expectInChild([&] {
      installSignalHandlers();
      {
        WorkFiles work = createWorkFiles(config);
        addSelectedUser(work, "Ann", "Dover", "04/01/94");
        if (signalled) ::kill(::getpid(), SIGTERM);
      }
      const std::string expected = signalled ? "" : expectedLine("Ann", 31);
      EXPECT_EQ(test::readFile("arrivo1.dat"), expected);
      EXPECT_EQ(test::readFile("arrivo3.dat"), signalled ? "" : "\"04/01/94\"\r\n");
    });
  }
}

}  // namespace
}  // namespace arrivo
