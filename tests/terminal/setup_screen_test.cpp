// arrivo SETUP on a real 80x25 terminal: the seven question screens, the
// keys of an answer, the closing screen, Ctrl-C, and which command lines
// start the dialog at all.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch.h"
#include "support/tmux.h"

namespace arrivo::test {
namespace {

const char kHeading[] = "Enter required data when prompted below to create your ARRIVO.CFG file.";
const char kOldFile[] =
    "\"Old BBS\"\r\n\"Old Sysop\"\r\n\"OLD.DAT\"\r\n\"old.txt\"\r\n\"old.ans\"\r\n\"01/01/90\"\r\n\"A\"\r\n";

struct ScreenLine {
  int row;
  int column;
  std::string text;
};

struct QuestionScreen {
  std::vector<ScreenLine> lines;  // in colour 14
  int inputRow;
  int inputColumn;
};

const QuestionScreen kQuestions[7] = {
    {{{6, 1, "                      Enter the name of your Bulletin Board."}}, 7, 6},
    {{{6, 1, "                Enter the name of the SysOp of the Bulletin Board.    "}}, 7, 6},
    {{{6, 1, "       Enter the path to USERS.DAT file.   (EX: C:\\QUILLA\\MWORK\\USERS.DAT)"}}, 7, 8},
    {{{6, 1, "      Enter the path to MONO bulletin.  (EX: C:\\QUILLA\\DISPLAY\\BULLET8.BBS)"}}, 7, 8},
    {{{6, 1, "      Enter the path to ANSI bulletin.  (EX: C:\\QUILLA\\DISPLAY\\BULLET8.ANS)"}}, 7, 8},
    {{{6, 4, "Enter the date from which you want Arrivo to begin searching for new users."},
      {7, 6, "You MUST use the following date format:  MM/DD/YY   (Example: 04/01/94)"}},
     8,
     8},
    {{{6, 4, "Enter a R (Upper or Lower case) for Arrivo to search new users' REAL name."},
      {7, 3, "Enter an A (Upper or Lower case) for Arrivo to search new users' ALIAS name."}},
     8,
     8},
};

std::string counterText(int number) { return std::string(33, ' ') + "Question " + std::to_string(number) + " of 7"; }

bool cursorAt(const Screen& screen, int row, int column) {
  return screen.cursorRow == row && screen.cursorColumn == column;
}

// The question screen is complete once the cursor has reached its input
// position: placing the cursor there is the last thing written before the
// dialog waits for a key.
bool questionReady(const Screen& screen, int number) {
  const QuestionScreen& question = kQuestions[number - 1];
  return rowText(screen, 4).find(counterText(number)) == 0 &&
         cursorAt(screen, question.inputRow, question.inputColumn);
}

std::string describeScreen(const Screen& screen) { return "\n" + screenText(screen); }

struct SetupScreen : testing::Test {
  ScratchDir scratch;
  TmuxPane pane;
  std::string bellFile;

  void start(const std::string& arguments = "SETUP") {
    startPane(pane, shellQuote(ARRIVO_BINARY) + " " + arguments, scratch.path);
    countBells();
  }

  // Every bell in the pane appends a line to bellFile.
  void countBells() {
    bellFile = pane.stateDir + "/bells";
    std::string hook = "run-shell " + shellQuote("echo >> " + shellQuote(bellFile));
    std::string command = "tmux -L " + shellQuote(pane.socket) + " set-hook -g alert-bell " + shellQuote(hook) +
                          " </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  int bellsRung() {
    if (!fileExists(bellFile)) return 0;
    std::string lines = readFile(bellFile);
    return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
  }

  // Waits until the bell has rung count times in all.
  bool waitForBells(int count) {
    for (int i = 0; i < 250; ++i) {
      if (bellsRung() >= count) return bellsRung() == count;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void waitForQuestion(int number) {
    ASSERT_TRUE(waitForScreen(pane, [&](const Screen& s) { return questionReady(s, number); }, 10))
        << "question " << number << describeScreen(capture(pane));
  }

  void waitForCursor(int row, int column) {
    ASSERT_TRUE(waitForScreen(pane, [&](const Screen& s) { return cursorAt(s, row, column); }, 10))
        << "cursor at " << row << "," << column << describeScreen(capture(pane));
  }

  // Types an answer, checks its echo and presses Enter.
  void answer(int number, const std::string& text) {
    const QuestionScreen& question = kQuestions[number - 1];
    sendText(pane, text);
    waitForCursor(question.inputRow, question.inputColumn + static_cast<int>(text.size()));
    sendKey(pane, "Enter");
  }
};

// Every line of a question screen in its place and colour, nothing else on
// the screen, and the cursor waiting at the input position.
void expectQuestionScreen(const Screen& screen, int number) {
  SCOPED_TRACE("question " + std::to_string(number) + describeScreen(screen));
  const QuestionScreen& question = kQuestions[number - 1];
  EXPECT_TRUE(expectText(screen, 2, 6, kHeading, 11, 0));
  EXPECT_TRUE(expectText(screen, 4, 1, counterText(number), 12, 0));
  std::vector<bool> used(26, false);
  used[2] = used[4] = true;
  for (const ScreenLine& line : question.lines) {
    // Blanks included: they are written in the line's colour.
    EXPECT_TRUE(expectText(screen, line.row, line.column, line.text, 14, 0));
    std::string row = rowText(screen, line.row);
    row.erase(static_cast<std::size_t>(line.column) - 1, line.text.size());
    EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << "only the line on row " << line.row;
    used[static_cast<std::size_t>(line.row)] = true;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    if (!used[static_cast<std::size_t>(row)]) {
      EXPECT_TRUE(rowIsBlank(screen, row)) << "row " << row;
    }
  }
  EXPECT_EQ(screen.cursorRow, question.inputRow);
  EXPECT_EQ(screen.cursorColumn, question.inputColumn);
}

TEST_F(SetupScreen, SevenQuestionScreensThenTheFileAndTheClosingScreen) {
  writeFile("arrivo.cfg", kOldFile);
  start();
  const std::vector<std::string> answers = {"My BBS, Inc.", "", "  USERS.DAT  ", "bull.txt",
                                            "bull.ans",     "04/01/94", "R"};
  for (int number = 1; number <= 7; ++number) {
    waitForQuestion(number);
    Screen asked = capture(pane);
    expectQuestionScreen(asked, number);
    if (number < 7) {
      EXPECT_EQ(readFile("arrivo.cfg"), kOldFile) << "the old file stays while questions are asked";
    }

    const QuestionScreen& question = kQuestions[number - 1];
    const std::string& text = answers[static_cast<std::size_t>(number) - 1];
    sendText(pane, text);
    waitForCursor(question.inputRow, question.inputColumn + static_cast<int>(text.size()));
    Screen typed = capture(pane);
    if (text.empty()) {
      EXPECT_TRUE(rowText(typed, question.inputRow).substr(static_cast<std::size_t>(question.inputColumn) - 1)
                      .find_first_not_of(' ') == std::string::npos)
          << describeScreen(typed);
    } else {
      EXPECT_TRUE(expectText(typed, question.inputRow, question.inputColumn, text, 15, 0)) << "the echo";
    }
    EXPECT_TRUE(rowText(typed, question.inputRow).substr(0, static_cast<std::size_t>(question.inputColumn) - 1) ==
                rowText(asked, question.inputRow).substr(0, static_cast<std::size_t>(question.inputColumn) - 1))
        << "nothing is shown before the input position";
    sendKey(pane, "Enter");
  }

  ASSERT_EQ(waitForExit(pane, 10), 0);
  Screen closing = capture(pane);
  SCOPED_TRACE(describeScreen(closing));
  EXPECT_TRUE(expectText(closing, 12, 25, "A ARRIVO.CFG file has been created.", 10, 0));
  EXPECT_TRUE(
      expectText(closing, 14, 7, "If Arrivo does not run properly, check the ARRIVO.CFG file for errors.", 11, 0));
  for (int row = 1; row <= kScreenRows; ++row) {
    if (row != 12 && row != 14) {
      EXPECT_TRUE(rowIsBlank(closing, row)) << "row " << row;
    }
  }
  EXPECT_LT(runSeconds(pane), 3) << "no pause after the closing screen";
  EXPECT_EQ(readFile("arrivo.cfg"),
            "\"My BBS, Inc.\"\r\n\"\"\r\n\"  USERS.DAT  \"\r\n"
            "\"bull.txt\"\r\n\"bull.ans\"\r\n\"04/01/94\"\r\n\"R\"\r\n");
  EXPECT_EQ(listDirectory(scratch.path), "arrivo.cfg");
  EXPECT_EQ(sttyBefore(pane), sttyAfter(pane));
  EXPECT_EQ(leftoverInput(pane), "");
}

// Unattended setup must give the same file as the same answers typed.
TEST_F(SetupScreen, TypedAnswersGiveTheSameFileAsPipedOnes) {
  const std::vector<std::string> answers = {"My BBS", "Sysop", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"};
  start();
  for (int number = 1; number <= 7; ++number) {
    waitForQuestion(number);
    answer(number, answers[static_cast<std::size_t>(number) - 1]);
  }
  ASSERT_EQ(waitForExit(pane, 10), 0);
  std::string typed = readFile("arrivo.cfg");

  ASSERT_EQ(::mkdir("piped", 0700), 0);
  std::string command = "cd piped && printf 'My BBS\\nSysop\\nUSERS.DAT\\nbull.txt\\nbull.ans\\n04/01/94\\nR\\n' | " +
                        shellQuote(ARRIVO_BINARY) + " SETUP >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile("piped/arrivo.cfg"), typed);
  EXPECT_EQ(typed,
            "\"My BBS\"\r\n\"Sysop\"\r\n\"USERS.DAT\"\r\n\"bull.txt\"\r\n\"bull.ans\"\r\n\"04/01/94\"\r\n\"R\"\r\n");
}

// Backspace, Tab and the refused double quote, each seen on the screen and
// in what the dialog takes as the answer.
TEST_F(SetupScreen, EditingKeysOfAnAnswer) {
  start();
  waitForQuestion(1);
  sendKey(pane, "BSpace");  // on an empty line: nothing to erase
  sendText(pane, "abc");
  waitForCursor(7, 9);
  sendKey(pane, "BSpace");
  waitForCursor(7, 8);
  Screen erased = capture(pane);
  EXPECT_TRUE(expectText(erased, 7, 1, "     ab ", kAnyColour, kAnyColour)) << describeScreen(erased);
  EXPECT_TRUE(expectText(erased, 7, 6, "ab", 15, 0));

  // Tab counts in characters of the answer, not screen columns: from 2
  // characters to 8, the cursor goes from column 8 to column 14.
  sendKey(pane, "Tab");
  waitForCursor(7, 14);
  sendText(pane, "c");
  waitForCursor(7, 15);
  sendKey(pane, "Tab");
  waitForCursor(7, 22);
  Screen tabbed = capture(pane);
  EXPECT_TRUE(expectText(tabbed, 7, 6, "ab      c       ", kAnyColour, 0)) << describeScreen(tabbed);
  EXPECT_TRUE(expectText(tabbed, 7, 14, "c", 15, 0));
  EXPECT_EQ(bellsRung(), 0);

  sendText(pane, "\"");
  ASSERT_TRUE(waitForBells(1)) << "the double quote rings the bell, once";
  sendText(pane, "d");
  waitForCursor(7, 23);
  Screen quoted = capture(pane);
  EXPECT_TRUE(expectText(quoted, 7, 22, "d", 15, 0)) << "the quote took no place" << describeScreen(quoted);
  EXPECT_EQ(rowText(quoted, 7).find('"'), std::string::npos);
  sendKey(pane, "Enter");

  // Backspace at the third question does not reach into column 7.
  waitForQuestion(2);
  answer(2, "s");
  waitForQuestion(3);
  sendKey(pane, "BSpace");
  sendText(pane, "u");
  waitForCursor(7, 9);
  EXPECT_TRUE(expectText(capture(pane), 7, 1, "       u", kAnyColour, kAnyColour));
  sendKey(pane, "Tab");
  waitForCursor(7, 16);
  sendKey(pane, "Enter");
  for (int number = 4; number <= 7; ++number) {
    waitForQuestion(number);
    answer(number, "x");
  }
  ASSERT_EQ(waitForExit(pane, 10), 0);
  EXPECT_EQ(readFile("arrivo.cfg"),
            "\"ab      c       d\"\r\n\"s\"\r\n\"u       \"\r\n\"x\"\r\n\"x\"\r\n\"x\"\r\n\"x\"\r\n");
  EXPECT_EQ(bellsRung(), 1);
}

// At 255 characters the answer stops growing: further keys, a Tab among
// them, ring the bell and leave the screen as it is.
TEST_F(SetupScreen, TheAnswerStopsAt255Characters) {
  start();
  waitForQuestion(1);
  std::string full;
  for (int i = 0; i < 255; ++i) full += static_cast<char>('A' + i % 26);
  sendText(pane, full.substr(0, 100));
  sendText(pane, full.substr(100));
  // 75 characters on row 7 from column 6, then 80 on rows 8 and 9, the last
  // 20 on row 10.
  waitForCursor(10, 21);
  Screen filled = capture(pane);
  EXPECT_TRUE(expectText(filled, 7, 6, full.substr(0, 75), 15, 0)) << describeScreen(filled);
  EXPECT_TRUE(expectText(filled, 8, 1, full.substr(75, 80), 15, 0));
  EXPECT_TRUE(expectText(filled, 9, 1, full.substr(155, 80), 15, 0));
  EXPECT_TRUE(expectText(filled, 10, 1, full.substr(235), 15, 0));
  EXPECT_TRUE(waitForBells(0));

  sendText(pane, "z");
  ASSERT_TRUE(waitForBells(1)) << "the 256th character rings the bell";
  sendKey(pane, "Tab");
  ASSERT_TRUE(waitForBells(2)) << "so does a Tab at the limit";
  sendText(pane, "y");
  ASSERT_TRUE(waitForBells(3));
  Screen after = capture(pane);
  EXPECT_TRUE(cursorAt(after, 10, 21)) << describeScreen(after);
  for (int row = 7; row <= 10; ++row) EXPECT_EQ(rowText(after, row), rowText(filled, row)) << "row " << row;

  // Room again after a Backspace.
  sendKey(pane, "BSpace");
  waitForCursor(10, 20);
  sendText(pane, "!");
  waitForCursor(10, 21);
  EXPECT_TRUE(expectText(capture(pane), 10, 20, "!", 15, 0));
  sendKey(pane, "Enter");
  for (int number = 2; number <= 7; ++number) {
    waitForQuestion(number);
    sendKey(pane, "Enter");
  }
  ASSERT_EQ(waitForExit(pane, 10), 0);
  std::string kept = full.substr(0, 254) + "!";
  std::string sixEmpty;
  for (int i = 0; i < 6; ++i) sixEmpty += "\"\"\r\n";
  EXPECT_EQ(readFile("arrivo.cfg"), "\"" + kept + "\"\r\n" + sixEmpty);
}

// Ctrl-C ends the program at once: no error screen, the old file as it was,
// no new file beside it, the terminal as it was. The program ends by the
// signal, so the shell script that started it stops there too, as a script
// does for any command that Ctrl-C ends.
TEST_F(SetupScreen, CtrlCAtTheThirdQuestionKeepsTheOldFileAndStopsTheScript) {
  writeFile("arrivo.cfg", kOldFile);
  startPane(pane, shellQuote(ARRIVO_BINARY) + " SETUP; echo \"the script went on\"", scratch.path);
  waitForQuestion(1);
  answer(1, "New BBS");
  waitForQuestion(2);
  answer(2, "New Sysop");
  waitForQuestion(3);
  sendText(pane, "NEW.DAT");
  waitForCursor(7, 15);
  sendKey(pane, "C-c");
  ASSERT_EQ(waitForExit(pane, 10), 128 + SIGINT) << describeScreen(capture(pane));
  Screen screen = capture(pane);
  EXPECT_EQ(findText(screen, "ERROR:"), 0) << "no error screen";
  EXPECT_EQ(findText(screen, "the script went on"), 0) << describeScreen(screen);
  EXPECT_EQ(readFile("arrivo.cfg"), kOldFile);
  EXPECT_EQ(listDirectory(scratch.path), "arrivo.cfg");
  EXPECT_EQ(sttyBefore(pane), sttyAfter(pane));
  EXPECT_EQ(leftoverInput(pane), "");
}

// Only SETUP, in any case and after leading blanks, starts the dialog.
TEST(SetupModeChoice, WhichCommandLinesStartTheDialog) {
  struct Case {
    std::string arguments;
    bool setup;
  };
  const Case cases[] = {
      {"setup", true},
      {shellQuote("  SeTuP"), true},
      {shellQuote("SETUP x"), false},
      {"/SETUP", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    ScratchDir scratch;
    TmuxPane pane;
    startPane(pane, shellQuote(ARRIVO_BINARY) + " " + c.arguments, scratch.path);
    if (c.setup) {
      ASSERT_TRUE(waitForScreen(pane, [](const Screen& s) { return questionReady(s, 1); }, 10))
          << describeScreen(capture(pane));
      sendKey(pane, "C-c");
      EXPECT_EQ(waitForExit(pane, 10), 130);
    } else {
      // A normal run, here without arrivo.cfg: the banner, then the error
      // screen, which a key ends.
      ASSERT_TRUE(waitForText(pane, "ERROR:", 10, 13)) << describeScreen(capture(pane));
      Screen screen = capture(pane);
      EXPECT_EQ(findText(screen, "Question"), 0) << describeScreen(screen);
      sendKey(pane, "Enter");
      EXPECT_EQ(waitForExit(pane, 10), 1);
    }
    EXPECT_FALSE(fileExists("arrivo.cfg"));
  }
}

}  // namespace
}  // namespace arrivo::test
