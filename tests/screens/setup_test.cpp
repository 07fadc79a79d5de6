// The setup dialog fed from a pipe, as in an unattended setup: what it
// writes to arrivo.cfg, what readConfig makes of that, and what is left on
// disk when the dialog is cut short.
#include "screens/setup_screen.h"

#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/config_fields.h"
#include "support/lines.h"
#include "support/old_files.h"
#include "support/pipes.h"
#include "support/scratch.h"
#include "support/setup_questions.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {
namespace {

using test::configFields;
using test::kOldConfig;
using test::listDirectory;
using test::quotedLines;
using test::readFile;
using test::ScratchDir;
using test::typedLines;
using test::writeFile;

// A keyboard that is a pipe holding every key before the dialog starts (the
// end of the keys is the end of input) and a screen that is a pipe read
// afterwards. Both fit in a pipe's buffer for the answers used here.
struct PipedSetup {
  test::Pipe keyboard;
  test::Pipe screen;

  explicit PipedSetup(const std::string& keys) {
    test::writeAll(keyboard.writeEnd, keys);
    keyboard.closeWrite();
  }

  // Runs the dialog to its end, or until it throws; the console is restored
  // either way, as the driver would.
  void run() {
    Console console;
    openConsole(console, keyboard.readEnd, screen.writeEnd);
    runSetupDialog(console);
    flushConsole(console);
  }

  std::string shown() { return test::readWaiting(screen.readEnd); }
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
    std::vector<std::string> answers;       // what the dialog takes from them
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
    writeFile("arrivo.cfg", kOldConfig);
    PipedSetup setup(typedLines(c.typed));
    setup.run();
    EXPECT_EQ(configFields(readConfig()), c.answers);
    EXPECT_EQ(readFile("arrivo.cfg"), quotedLines(c.answers));
    EXPECT_EQ(listDirectory(scratch.path), "arrivo.cfg");
  }
}

TEST(SetupDialog, A255CharacterAnswerIsOneLineOf257Characters) {
  ScratchDir scratch;
  PipedSetup setup(typedLines({std::string(255, 'N'), "s", "u", "m", "a", "d", "R"}));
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
    writeFile("arrivo.cfg", kOldConfig);
    PipedSetup setup(c.keys);
    if (c.interrupted) {
      EXPECT_THROW(setup.run(), Interrupted);
    } else {
      EXPECT_THROW(setup.run(), Failure);
    }
    EXPECT_EQ(readFile("arrivo.cfg"), kOldConfig);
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
    writeFile(directory + "/arrivo.cfg", kOldConfig);
    ASSERT_EQ(::chmod((directory + "/arrivo.cfg").c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(directory.c_str(), c.directoryMode), 0);

    PipedSetup setup(keys);
    test::ChildResult result = test::runInChild(c.options, [&] {
      if (::chdir(directory.c_str()) != 0) throw std::runtime_error("cannot enter the directory");
      setup.run();
    });
    EXPECT_EQ(result.outcome, "failure") << result.reason;

    ::chmod(directory.c_str(), 0777);
    EXPECT_EQ(readFile(directory + "/arrivo.cfg"), kOldConfig);
    EXPECT_EQ(listDirectory(directory), "arrivo.cfg");
  }
}

// The order of the calls cannot be seen on a terminal, only in the bytes:
// every screen line is its colour on black, then its place, then the text
// and CR LF; the answer is echoed in bright white at its input position; each
// question ends with a clear screen in that colour.
TEST(SetupDialog, EveryScreenIsWrittenColourThenPlaceThenLine) {
  const std::string white = "\x1b[0;97;40m";
  const std::string clear = white + "\x1b[2J\x1b[H";
  auto at = [](int row, int column) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H"; };
  auto line = [&](const std::string& colour, const test::ScreenLine& shown) {
    return colour + at(shown.row, shown.column) + shown.text + "\r\n";
  };
  const std::vector<std::string> answers = {"My BBS", "Sysop", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"};
  std::string expected;
  for (int number = 1; number <= 7; ++number) {
    const test::QuestionScreen& question = test::kQuestions[number - 1];
    expected += line("\x1b[0;96;40m", {2, 6, test::kSetupHeading});
    expected += line("\x1b[0;91;40m", {4, 1, test::questionCounter(number)});
    for (const test::ScreenLine& shown : question.lines) expected += line("\x1b[0;93;40m", shown);
    expected += white + at(question.inputRow, question.inputColumn) + answers[static_cast<std::size_t>(number) - 1];
    expected += clear;
  }
  expected += clear;
  expected += line("\x1b[0;92;40m", test::kSetupDone);
  expected += line("\x1b[0;96;40m", test::kSetupAdvice);
  expected += "\x1b[0m\x1b[?25h";  // the console given back

  ScratchDir scratch;
  PipedSetup setup(typedLines(answers));
  setup.run();
  EXPECT_EQ(setup.shown(), expected);
}

}  // namespace
}  // namespace arrivo
