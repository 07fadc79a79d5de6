// arrivo SETUP in a tmux pane, for the screen tests of the dialog: waits for
// a question screen or for the cursor, types answers, and counts the bells
// the program rang.
//
// A bell leaves nothing on the screen, so it is counted in the pane's
// recorded output, where it stands in order among the other bytes. A bell
// that was not expected might come a moment after the key that caused it, so
// "no bell" is never read off at once: bellsBefore waits for the echo of a
// key typed later, and counts the bells written before that echo.
#pragma once

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/scratch.h"
#include "support/setup_questions.h"
#include "support/tmux.h"

namespace arrivo::test {

inline bool cursorAt(const Screen& screen, int row, int column) {
  return screen.cursorRow == row && screen.cursorColumn == column;
}

// The question screen is complete once the cursor has reached its input
// position: placing the cursor there is the last thing written before the
// dialog waits for a key.
inline bool questionReady(const Screen& screen, int number) {
  const QuestionScreen& question = kQuestions[number - 1];
  return rowText(screen, 4).find(questionCounter(number)) == 0 &&
         cursorAt(screen, question.inputRow, question.inputColumn);
}

inline std::string describeScreen(const Screen& screen) { return "\n" + screenText(screen); }

struct SetupPane : testing::Test {
  // Generous: a loaded machine or a sanitizer build starts slowly.
  static constexpr double kAppear = 10;

  ScratchDir scratch;
  TmuxPane pane;

  void start(const std::string& arguments = "SETUP") {
    startPane(pane, shellQuote(ARRIVO_BINARY) + " " + arguments, scratch.path);
  }

  void waitForQuestion(int number) {
    ASSERT_TRUE(waitForScreen(pane, [&](const Screen& s) { return questionReady(s, number); }, kAppear))
        << "question " << number << describeScreen(capture(pane));
  }

  void waitForCursor(int row, int column) {
    ASSERT_TRUE(waitForScreen(pane, [&](const Screen& s) { return cursorAt(s, row, column); }, kAppear))
        << "cursor at " << row << "," << column << describeScreen(capture(pane));
  }

  // Types an answer, checks its echo and presses Enter.
  void answer(int number, const std::string& text) {
    const QuestionScreen& question = kQuestions[number - 1];
    sendText(pane, text);
    waitForCursor(question.inputRow, question.inputColumn + static_cast<int>(text.size()));
    sendKey(pane, "Enter");
  }

  int bellsRung() {
    const std::string output = paneOutput(pane);
    return static_cast<int>(std::count(output.begin(), output.end(), '\a'));
  }

  // Waits until the bell has rung count times in all; false when it rang
  // fewer times, or already more.
  bool waitForBells(int count) {
    waitUntil([&] { return bellsRung() >= count; }, kAppear);
    return bellsRung() == count;
  }

  // The bells rung before later first appears in the output: later is the
  // echo of a key typed after the ones in question, a text that nothing
  // before it wrote (the dialog writes no '!', '#' or '~' of its own).
  int bellsBefore(const std::string& later) {
    if (!waitForOutput(pane, later, kAppear)) {
      ADD_FAILURE() << "no \"" << later << "\" in the output";
      return -1;
    }
    const std::string output = paneOutput(pane);
    return static_cast<int>(std::count(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(output.find(later)),
                                       '\a'));
  }
};

}  // namespace arrivo::test
