// The terminal harness itself: that a capture is read into the right cells
// and colours, and that the pane records what the screen tests rely on. A
// fault here would make every screen test pass or fail for the wrong reason.
#include <csignal>

#include <gtest/gtest.h>

#include "support/scratch.h"
#include "support/tmux.h"

namespace arrivo::test {
namespace {

TEST(ParseCapture, CellsCarryTheirColoursAcrossCellsAndLines) {
  // As tmux writes it: only the changes, and the state runs on into the next
  // line.
  Screen screen = parseCapture(
      "\x1b[91m\x1b[40mred\x1b[5m\x1b[94mblink\x1b[0;1m\x1b[31m\x1b[40mbold\x1b[0m\x1b[97m\x1b[40m  wh  "
      "\x1b[33m\x1b[44mx\x1b[39m\x1b[49mdef\n"
      "\x1b[40m  \x1b[37mend \x1b[38;5;4mB\x1b[38;5;12mL\x1b[38;5;200mZ\x1b[0m\xc3\xa9!\n");
  EXPECT_EQ(rowText(screen, 1).substr(0, 23), "redblinkbold  wh  xdef ");
  EXPECT_TRUE(expectText(screen, 1, 1, "red", 12, 0));
  EXPECT_TRUE(expectText(screen, 1, 4, "blink", 25, 0));
  EXPECT_TRUE(expectText(screen, 1, 9, "bold", 12, 0)) << "bold with a normal colour is its bright form";
  EXPECT_TRUE(cellAt(screen, 1, 9).bold);
  EXPECT_TRUE(expectText(screen, 1, 13, "  wh  ", 15, 0));
  EXPECT_TRUE(expectText(screen, 1, 19, "x", 6, 1));
  EXPECT_TRUE(expectText(screen, 1, 20, "def", kDefaultColour, kDefaultColour));
  EXPECT_TRUE(expectText(screen, 2, 1, "  ", kDefaultColour, 0));
  EXPECT_TRUE(expectText(screen, 2, 3, "end ", 7, 0));
  EXPECT_TRUE(expectText(screen, 2, 7, "B", 1, 0));
  EXPECT_TRUE(expectText(screen, 2, 8, "L", 9, 0));
  EXPECT_NE(cellAt(screen, 2, 9).foreground, 13) << "a colour without a text-mode number";
  EXPECT_TRUE(expectText(screen, 2, 10, "?!", kDefaultColour, kDefaultColour)) << "one cell per UTF-8 character";
  EXPECT_TRUE(rowIsBlank(screen, 3));
  EXPECT_EQ(findText(screen, "end"), 2);
  EXPECT_EQ(findText(screen, "absent"), 0);
}

TEST(ParseCapture, MismatchMessageShowsTheRowWithItsColours) {
  Screen screen = parseCapture("\x1b[97m\x1b[40mHello\n");
  testing::AssertionResult wrongColour = expectText(screen, 1, 1, "Hello", 12, 0);
  ASSERT_FALSE(wrongColour);
  EXPECT_NE(std::string(wrongColour.message()).find("foreground 15 at column 1, expected 12"), std::string::npos)
      << wrongColour.message();
  EXPECT_NE(std::string(wrongColour.message()).find("|FFFFF..."), std::string::npos) << wrongColour.message();
  EXPECT_FALSE(expectText(screen, 1, 2, "Hello"));
  EXPECT_FALSE(expectText(screen, 1, 1, "Hello", 31)) << "blinking was asked for";
  EXPECT_FALSE(expectText(screen, 1, 78, "Hello")) << "does not fit on the row";
}

struct Pane : testing::Test {
  ScratchDir scratch;
  TmuxPane pane;
};

TEST_F(Pane, IsEightyByTwentyFiveAndShowsTheConsoleColours) {
  startPane(pane,
            "printf '\\e[0;37;40m\\e[2J\\e[H\\e[0;34;40mB\\e[0;31;40mR\\e[0;5;94;40mK\\e[0;1;33;40mY"
            "\\e[25;80H\\e[0;97;40mZ\\e[10;20H'; exit 3",
            scratch.path);
  ASSERT_EQ(waitForExit(pane, 10), 3);
  Screen screen = capture(pane);
  EXPECT_TRUE(expectText(screen, 1, 1, "B", 1, 0));
  EXPECT_TRUE(expectText(screen, 1, 2, "R", 4, 0));
  EXPECT_TRUE(expectText(screen, 1, 3, "K", 25, 0));
  EXPECT_TRUE(expectText(screen, 1, 4, "Y", 14, 0));
  EXPECT_TRUE(expectText(screen, 25, 80, "Z", 15, 0)) << screenText(screen);
  EXPECT_EQ(screen.cursorRow, 10);
  EXPECT_EQ(screen.cursorColumn, 20);
}

TEST_F(Pane, RunsInTheGivenDirectoryAndTimesTheCommand) {
  startPane(pane, "pwd; sleep 1", scratch.path);
  ASSERT_EQ(waitForExit(pane, 10), 0);
  EXPECT_TRUE(waitForText(pane, scratch.path, 1, 1));
  EXPECT_GE(runSeconds(pane), 0.9);
  EXPECT_LT(runSeconds(pane), 5);
}

TEST_F(Pane, ControlCReachesTheProgramAndTheWrapperSurvives) {
  startPane(pane, "sleep 30", scratch.path);
  ASSERT_TRUE(waitForScreen(
      pane, [&](const Screen&) { return fileExists(pane.stateDir + "/pid"); }, 10));
  sendKey(pane, "C-c");
  EXPECT_EQ(waitForExit(pane, 5), 128 + SIGINT);
  EXPECT_EQ(sttyBefore(pane), sttyAfter(pane));
}

TEST_F(Pane, SignalReachesTheProgram) {
  startPane(pane, "sleep 30", scratch.path);
  ASSERT_TRUE(waitForScreen(
      pane, [&](const Screen&) { return fileExists(pane.stateDir + "/pid"); }, 10));
  signalProgram(pane, SIGTERM);
  EXPECT_EQ(waitForExit(pane, 5), 128 + SIGTERM);
}

// The screen tests' checks of terminal modes and of keys leaking to the
// shell would prove nothing if these could not see a fault.
TEST_F(Pane, RecordsChangedModesAndUnreadInput) {
  // The command runs on, its keyboard changed, until the keys have been sent.
  startPane(pane, "stty -echo -icanon; echo ready; until [ -e keys-sent ]; do sleep 0.01; done", scratch.path);
  ASSERT_TRUE(waitForText(pane, "ready", 10)) << screenText(capture(pane));
  sendText(pane, "left");
  sendKey(pane, "Enter");
  writeFile(scratch.file("keys-sent"), "");
  ASSERT_EQ(waitForExit(pane, 10), 0);
  EXPECT_NE(sttyBefore(pane), sttyAfter(pane));
  EXPECT_EQ(leftoverInput(pane), "left\n");
}

// The bell and the order of the bytes are seen only in this record; the
// screen tests count bells in it.
TEST_F(Pane, RecordsEveryByteWrittenInOrder) {
  startPane(pane, "printf 'a\\ab\\e[2;3Hc\\a'", scratch.path);
  ASSERT_EQ(waitForExit(pane, 10), 0);
  ASSERT_TRUE(waitForOutput(pane, "c\a", 10)) << paneOutput(pane);
  EXPECT_EQ(paneOutput(pane), "a\ab\x1b[2;3Hc\a");
  EXPECT_FALSE(waitForOutput(pane, "never written", 0.1));
}

TEST_F(Pane, MissingCommandGivesItsStatusAndNoHang) {
  startPane(pane, "exec /nonexistent/program", scratch.path);
  EXPECT_EQ(waitForExit(pane, 10), 127);
  EXPECT_EQ(leftoverInput(pane), "");
}

}  // namespace
}  // namespace arrivo::test
