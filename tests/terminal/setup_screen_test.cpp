// arrivo SETUP on a real 80x25 terminal: the seven question screens, the
// closing screen and the file, the same file as from piped answers, and
// Ctrl-C. The keys of an answer are in setup_keys_test.cpp.
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/old_files.h"
#include "support/process.h"
#include "support/setup_pane.h"

namespace arrivo::test {
namespace {

using SetupScreen = SetupPane;

// Every line of a question screen in its place and colour, nothing else on
// the screen, and the cursor waiting at the input position.
void expectQuestionScreen(const Screen& screen, int number) {
  SCOPED_TRACE("question " + std::to_string(number) + describeScreen(screen));
  const QuestionScreen& question = kQuestions[number - 1];
  EXPECT_TRUE(expectText(screen, 2, 6, kSetupHeading, 11, 0));
  EXPECT_TRUE(expectText(screen, 4, 1, questionCounter(number), 12, 0));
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
  writeFile("arrivo.cfg", kOldConfig);
  start();
  const std::vector<std::string> answers = {"My BBS, Inc.", "", "  USERS.DAT  ", "bull.txt",
                                            "bull.ans",     "04/01/94", "R"};
  for (int number = 1; number <= 7; ++number) {
    waitForQuestion(number);
    Screen asked = capture(pane);
    expectQuestionScreen(asked, number);
    if (number < 7) {
      EXPECT_EQ(readFile("arrivo.cfg"), kOldConfig) << "the old file stays while questions are asked";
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
  EXPECT_TRUE(expectText(closing, kSetupDone.row, kSetupDone.column, kSetupDone.text, 10, 0));
  EXPECT_TRUE(expectText(closing, kSetupAdvice.row, kSetupAdvice.column, kSetupAdvice.text, 11, 0));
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
  RunOptions piped;
  piped.directory = "piped";
  piped.input = "My BBS\nSysop\nUSERS.DAT\nbull.txt\nbull.ans\n04/01/94\nR\n";
  ASSERT_EQ(runCommand({ARRIVO_BINARY, "SETUP"}, piped).status, exitedWith(0));
  EXPECT_EQ(readFile("piped/arrivo.cfg"), typed);
  EXPECT_EQ(typed,
            "\"My BBS\"\r\n\"Sysop\"\r\n\"USERS.DAT\"\r\n\"bull.txt\"\r\n\"bull.ans\"\r\n\"04/01/94\"\r\n\"R\"\r\n");
}

// Ctrl-C ends the program at once: no error screen, the old file as it was,
// no new file beside it, the terminal as it was. The program ends by the
// signal, so the shell script that started it stops there too, as a script
// does for any command that Ctrl-C ends.
TEST_F(SetupScreen, CtrlCAtTheThirdQuestionKeepsTheOldFileAndStopsTheScript) {
  writeFile("arrivo.cfg", kOldConfig);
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
  EXPECT_EQ(readFile("arrivo.cfg"), kOldConfig);
  EXPECT_EQ(listDirectory(scratch.path), "arrivo.cfg");
  EXPECT_EQ(sttyBefore(pane), sttyAfter(pane));
  EXPECT_EQ(leftoverInput(pane), "");
}

}  // namespace
}  // namespace arrivo::test
