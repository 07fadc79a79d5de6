// Keys a person may press at any moment, on a real 80x25 terminal: typed
// before arrivo SETUP starts, Ctrl-Z while a question waits, keys typed while
// a normal run waits for another, and Ctrl-C as a plain byte where the
// terminal's interrupt key is switched off. None of them may become an
// answer that was not typed for it, stop the program with the keyboard in its
// modes, or reach the shell once the program has ended.
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs.h"
#include "support/lines.h"
#include "support/old_files.h"
#include "support/setup_pane.h"

namespace arrivo::test {
namespace {

const std::vector<std::string> kAnswers = {"My BBS", "Sysop", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"};

struct KeysAtAnyMoment : SetupPane {
  // Answers the questions from number on with kAnswers; false as soon as a
  // question does not come.
  bool answerFrom(int number) {
    for (; number <= 7; ++number) {
      waitForQuestion(number);
      if (HasFatalFailure()) return false;
      answer(number, kAnswers[static_cast<std::size_t>(number) - 1]);
      if (HasFatalFailure()) return false;
    }
    return true;
  }
};

TEST_F(KeysAtAnyMoment, KeysTypedBeforeSetupStartsAreNotTheFirstAnswer) {
  // The shell takes its time to start the program: a SysOp types meanwhile.
  startPane(pane, "until [ -e keys-typed ]; do sleep 0.01; done; exec " + shellQuote(ARRIVO_BINARY) + " SETUP",
            scratch.path);
  sendText(pane, "Early answer");
  sendKey(pane, "Enter");
  ASSERT_TRUE(waitUntil([&] { return keysWaiting(pane) == 13; }, kAppear)) << "the line never reached the terminal";
  writeFile("keys-typed", "");
  ASSERT_TRUE(answerFrom(1));
  ASSERT_EQ(waitForExit(pane, kAppear), 0);
  EXPECT_EQ(readFile("arrivo.cfg"), quotedLines(kAnswers));
}

// The shell runs the program as a job of its own, as an interactive shell
// does, so that a stop would really stop it.
TEST_F(KeysAtAnyMoment, CtrlZWhileAQuestionWaitsDoesNotStopTheProgram) {
  startPane(pane, "set -m; " + shellQuote(ARRIVO_BINARY) + " SETUP; echo \"the shell goes on: $?\"", scratch.path);
  waitForQuestion(1);
  sendText(pane, "ab");
  waitForCursor(7, 8);
  sendKey(pane, "C-z");
  sendText(pane, "c");
  waitForCursor(7, 9);
  sendKey(pane, "Enter");
  // A program stopped here would never ask the next question.
  ASSERT_TRUE(answerFrom(2));
  ASSERT_EQ(waitForExit(pane, kAppear), 0) << describeScreen(capture(pane));
  EXPECT_NE(findText(capture(pane), "the shell goes on: 0"), 0) << describeScreen(capture(pane));
  std::vector<std::string> typed = kAnswers;
  typed[0] = "abc";  // Ctrl-Z is no character of the answer either
  EXPECT_EQ(readFile("arrivo.cfg"), quotedLines(typed));
  EXPECT_EQ(sttyBefore(pane), sttyAfter(pane));
}

TEST_F(KeysAtAnyMoment, KeysTypedWhileANormalRunWaitsDoNotReachTheShell) {
  stageBbs(scratch, 7);
  const int otherRun = ::open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(otherRun, LOCK_EX | LOCK_NB), 0);
  startPane(pane, "exec " + shellQuote(ARRIVO_BINARY), scratch.path);
  ASSERT_TRUE(waitForText(pane, "FreshArrivalsBoard", kAppear, 1)) << describeScreen(capture(pane));
  // A command meant for the shell, typed too early: the run never reads it.
  sendText(pane, "echo typed too early");
  sendKey(pane, "Enter");
  const bool arrived = waitUntil([&] { return keysWaiting(pane) == 21; }, kAppear);
  ::close(otherRun);
  ASSERT_TRUE(arrived) << "the keys never reached the terminal";
  ASSERT_EQ(waitForExit(pane, kAppear), 0) << describeScreen(capture(pane));
  EXPECT_EQ(leftoverInput(pane), "");
  EXPECT_EQ(sttyBefore(pane), sttyAfter(pane));
  EXPECT_NE(readFile("bull.txt"), kOldMono);
}

// With the terminal's interrupt key switched off, Ctrl-C reaches the dialog
// as the byte 3. It ends the program as the interrupt key would have: by
// SIGINT, with the old file kept and no error screen, and the script that
// started it goes no further.
TEST_F(KeysAtAnyMoment, CtrlCAsAByteEndsSetupAndTheScriptThatStartedIt) {
  writeFile("arrivo.cfg", kOldConfig);
  startPane(pane, "stty intr undef; " + shellQuote(ARRIVO_BINARY) + " SETUP; echo \"the script went on: $?\"",
            scratch.path);
  waitForQuestion(1);
  answer(1, "New BBS");
  waitForQuestion(2);
  sendText(pane, "New");
  waitForCursor(7, 9);
  sendKey(pane, "C-c");
  const std::optional<int> status = waitForExit(pane, kAppear);
  ASSERT_TRUE(status.has_value()) << describeScreen(capture(pane));
  const Screen screen = capture(pane);
  EXPECT_EQ(findText(screen, "the script went on"), 0) << describeScreen(screen);
  EXPECT_EQ(*status, 128 + SIGINT) << describeScreen(screen);
  EXPECT_EQ(findText(screen, "ERROR:"), 0) << describeScreen(screen);
  EXPECT_EQ(readFile("arrivo.cfg"), kOldConfig);
  EXPECT_EQ(listDirectory(scratch.path), "arrivo.cfg");
  EXPECT_EQ(leftoverInput(pane), "");
}

}  // namespace
}  // namespace arrivo::test
