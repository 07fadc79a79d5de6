// The setup dialog fed from a pipe, as in an unattended setup: what it
// writes to arrivo.cfg, what readConfig makes of that, and what is left on
// disk when the dialog is cut short.
#include "config/setup.h"

#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/scratch.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {
namespace {

using test::listDirectory;
using test::readFile;
using test::ScratchDir;
using test::writeFile;

const char kOldFile[] =
    "\"Old BBS\"\r\n\"Old Sysop\"\r\n\"OLD.DAT\"\r\n\"old.txt\"\r\n\"old.ans\"\r\n\"01/01/90\"\r\n\"A\"\r\n";

std::vector<Text> fields(const Config& c) {
  return {c.bbsName, c.sysopName, c.usersPath, c.monoPath, c.ansiPath, c.sinceDate, c.nameChoice};
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// A keyboard that is a pipe holding every key before the dialog starts (the
// end of the keys is the end of input) and a screen that is a pipe read
// afterwards. Both fit in a pipe's buffer for the answers used here.
struct PipedSetup {
  int keyboard[2] = {-1, -1};
  int screen[2] = {-1, -1};

  explicit PipedSetup(const std::string& keys) {
    if (::pipe2(keyboard, O_CLOEXEC) != 0 || ::pipe2(screen, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    ::fcntl(screen[0], F_SETFL, O_NONBLOCK);
    std::size_t done = 0;
    while (done < keys.size()) {
      ssize_t n = ::write(keyboard[1], keys.data() + done, keys.size() - done);
      if (n <= 0) throw std::runtime_error("the keys do not fit in the keyboard pipe");
      done += static_cast<std::size_t>(n);
    }
    ::close(keyboard[1]);
    keyboard[1] = -1;
  }
  PipedSetup(const PipedSetup&) = delete;
  PipedSetup& operator=(const PipedSetup&) = delete;
  ~PipedSetup() {
    for (int fd : {keyboard[0], keyboard[1], screen[0], screen[1]})
      if (fd >= 0) ::close(fd);
  }

  // Runs the dialog to its end, or until it throws; the console is restored
  // either way, as the driver would.
  void run() {
    Console console;
    openConsole(console, keyboard[0], screen[1]);
    runSetupDialog(console);
    flushConsole(console);
  }

  std::string shown() {
    std::string out;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(screen[0], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
};

TEST(SetupDialog, UnattendedSetupWritesTheSevenAnswersQuoted) {
  ScratchDir scratch;
  PipedSetup setup("My BBS\nSysop\nUSERS.DAT\nbull.txt\nbull.ans\n04/01/94\nR\n");
  setup.run();
  EXPECT_EQ(readFile("arrivo.cfg"),
            "\"My BBS\"\r\n\"Sysop\"\r\n\"USERS.DAT\"\r\n\"bull.txt\"\r\n\"bull.ans\"\r\n\"04/01/94\"\r\n\"R\"\r\n");
  EXPECT_EQ(listDirectory(scratch.path), "arrivo.cfg");
}

TEST(SetupDialog, AnswersComeBackFromReadConfigUnchanged) {
  struct Case {
    const char* name;
    std::vector<std::string> typed;  // one line of keys per question
    std::vector<Text> answers;       // what the dialog takes from them
  };
  const std::string longest(255, 'x');
  const std::string longestMixed = std::string(100, ' ') + std::string(54, ',') + std::string(101, 'Z');
  const Case cases[] = {
      {"every answer empty", {"", "", "", "", "", "", ""}, {"", "", "", "", "", "", ""}},
      {"blanks at either end",
       {"  My BBS  ", " Sysop", "USERS.DAT ", "   ", " b ", " 04/01/94", "R "},
       {"  My BBS  ", " Sysop", "USERS.DAT ", "   ", " b ", " 04/01/94", "R "}},
      {"commas",
       {"My BBS, Inc.", ",", "C:\\BBS,X\\USERS.DAT", ",,,", "a, b, c", "04,01,94", ",R"},
       {"My BBS, Inc.", ",", "C:\\BBS,X\\USERS.DAT", ",,,", "a, b, c", "04,01,94", ",R"}},
      {"255 characters",
       {longest, longestMixed, "u", "m", "a", "d", longest},
       {longest, longestMixed, "u", "m", "a", "d", longest}},
      {"8-bit bytes",
       {"Caf\xe9 \xc9t\xe9", "\x80\x81\xfe\xff", "\xb3\xc4\xda", "m", "a", "d", "\xa0"},
       {"Caf\xe9 \xc9t\xe9", "\x80\x81\xfe\xff", "\xb3\xc4\xda", "m", "a", "d", "\xa0"}},
      {"a double quote is dropped",
       {"My \"Best\" BBS", "\"", "\"\"u\"\"", "m", "a", "d", "R\""},
       {"My Best BBS", "", "u", "m", "a", "d", "R"}},
      {"keys past the 255th are dropped",
       {longest + "yyy", "s", "u", "m", "a", "d", "R"},
       {longest, "s", "u", "m", "a", "d", "R"}},
      {"CR LF line ends", {"b\r", "s\r", "u\r", "m\r", "a\r", "d\r", "R\r"}, {"b", "s", "u", "m", "a", "d", "R"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    writeFile("arrivo.cfg", kOldFile);
    PipedSetup setup(joinLines(c.typed));
    setup.run();
    EXPECT_EQ(fields(readConfig()), c.answers);
    std::string expected;
    for (const auto& answer : c.answers) expected += "\"" + answer + "\"\r\n";
    EXPECT_EQ(readFile("arrivo.cfg"), expected);
    EXPECT_EQ(listDirectory(scratch.path), "arrivo.cfg");
  }
}

TEST(SetupDialog, A255CharacterAnswerIsOneLineOf257Characters) {
  ScratchDir scratch;
  PipedSetup setup(joinLines({std::string(255, 'N'), "s", "u", "m", "a", "d", "R"}));
  setup.run();
  std::string file = readFile("arrivo.cfg");
  std::size_t lineEnd = file.find("\r\n");
  ASSERT_NE(lineEnd, std::string::npos);
  EXPECT_EQ(lineEnd, 257u);
  EXPECT_EQ(file.substr(0, lineEnd), "\"" + std::string(255, 'N') + "\"");
  EXPECT_EQ(file.find('\n'), 258u) << "no line break inside the answer";
}

// A dialog that does not reach its end must leave the SysOp's working
// configuration exactly as it was, and nothing of its own beside it.
TEST(SetupDialog, CutShortTheOldFileStaysAndNoOtherFileIsLeft) {
  struct Case {
    const char* name;
    std::string keys;
    bool interrupted;  // Interrupted rather than Failure
  };
  const Case cases[] = {
      {"end of input after three answers", "My BBS\nSysop\nUSERS.DAT\n", false},
      {"end of input before any answer", "", false},
      {"end of input after six answers", "1\n2\n3\n4\n5\n6\n", false},
      {"Ctrl-C at the third question", "My BBS\nSysop\nUSE\x03RS.DAT\nb\nb\nd\nR\n", true},
      {"Ctrl-C at the seventh question", "1\n2\n3\n4\n5\n6\n\x03R\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    writeFile("arrivo.cfg", kOldFile);
    PipedSetup setup(c.keys);
    if (c.interrupted) {
      EXPECT_THROW(setup.run(), Interrupted);
    } else {
      EXPECT_THROW(setup.run(), Failure);
    }
    EXPECT_EQ(readFile("arrivo.cfg"), kOldFile);
    EXPECT_EQ(listDirectory(scratch.path), "arrivo.cfg");
  }
}

TEST(SetupDialog, CutShortWithoutAnOldFileLeavesNoFile) {
  ScratchDir scratch;
  PipedSetup setup("My BBS\nSysop\n");
  EXPECT_THROW(setup.run(), Failure);
  EXPECT_EQ(listDirectory(scratch.path), "");
}

// The new file cannot be written: the failure reaches the caller (the error
// screen) and the old file is untouched. Run in a child, since a file-size
// limit or an unprivileged user cannot be undone in the test process.
TEST(SetupDialog, AFailedWriteKeepsTheOldFile) {
  struct Case {
    const char* name;
    test::ChildOptions options;
    mode_t directoryMode;
    mode_t fileMode;
  };
  const Case cases[] = {
      {"read-only directory", {.unprivileged = true}, 0555, 0666},
      {"read-only arrivo.cfg", {.unprivileged = true}, 0777, 0444},
      {"disk full (file-size limit)", {.fileSizeLimit = 40}, 0777, 0644},
  };
  const std::string keys = "My BBS\nSysop\nUSERS.DAT\nbull.txt\nbull.ans\n04/01/94\nR\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    test::openToEveryone(scratch.path);
    const std::string directory = scratch.file("bbs");
    ASSERT_EQ(::mkdir(directory.c_str(), 0777), 0);
    writeFile(directory + "/arrivo.cfg", kOldFile);
    ASSERT_EQ(::chmod((directory + "/arrivo.cfg").c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(directory.c_str(), c.directoryMode), 0);

    PipedSetup setup(keys);
    test::ChildResult result = test::runInChild(c.options, [&] {
      if (::chdir(directory.c_str()) != 0) throw std::runtime_error("cannot enter the directory");
      setup.run();
    });
    EXPECT_EQ(result.outcome, "failure") << result.reason;

    ::chmod(directory.c_str(), 0777);
    EXPECT_EQ(readFile(directory + "/arrivo.cfg"), kOldFile);
    EXPECT_EQ(listDirectory(directory), "arrivo.cfg");
  }
}

// The order of the calls cannot be seen on a terminal, only in the bytes: a
// reference console given the calls the first screen is made of, in that
// order, must write exactly what the dialog wrote up to the echo of the
// first answer.
TEST(SetupDialog, FirstScreenIsWrittenColourThenPlaceThenLine) {
  ScratchDir scratch;
  PipedSetup setup("My BBS\n");
  EXPECT_THROW(setup.run(), Failure);
  std::string shown = setup.shown();

  PipedSetup reference("");
  std::string expected;
  {
    Console console;
    openConsole(console, reference.keyboard[0], reference.screen[1]);
    setColor(console, 11, 0);
    locate(console, 2, 6);
    writeLine(console, "Enter required data when prompted below to create your ARRIVO.CFG file.");
    setColor(console, 12, 0);
    locate(console, 4, 1);
    writeLine(console, "                                 Question 1 of 7");
    setColor(console, 14, 0);
    locate(console, 6, 1);
    writeLine(console, "                      Enter the name of your Bulletin Board.");
    setColor(console, 15, 0);
    locate(console, 7, 6);
    writeText(console, "My BBS");
    flushConsole(console);
    expected = reference.shown();
  }
  ASSERT_GE(shown.size(), expected.size());
  EXPECT_EQ(shown.substr(0, expected.size()), expected);
}

}  // namespace
}  // namespace arrivo
