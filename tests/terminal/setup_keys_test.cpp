// The keys of an answer in arrivo SETUP on a real 80x25 terminal: Backspace,
// Tab, the refused double quote and the 255-character limit, each seen on the
// screen, in the bells rung and in the answer written.
#include <string>

#include <gtest/gtest.h>

#include "support/setup_pane.h"

namespace arrivo::test {
namespace {

using SetupKeys = SetupPane;

// Backspace, Tab and the refused double quote, each seen on the screen and
// in what the dialog takes as the answer.
TEST_F(SetupKeys, EditingKeysOfAnAnswer) {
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

  sendText(pane, "\"");
  ASSERT_TRUE(waitForBells(1)) << "the double quote rings the bell";
  sendText(pane, "!");
  waitForCursor(7, 23);
  Screen quoted = capture(pane);
  EXPECT_TRUE(expectText(quoted, 7, 22, "!", 15, 0)) << "the quote took no place" << describeScreen(quoted);
  EXPECT_EQ(rowText(quoted, 7).find('"'), std::string::npos);
  EXPECT_EQ(bellsBefore("!"), 1) << "the quote's bell, and none for the Backspaces, letters and Tabs before it";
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
            "\"ab      c       !\"\r\n\"s\"\r\n\"u       \"\r\n\"x\"\r\n\"x\"\r\n\"x\"\r\n\"x\"\r\n");
  EXPECT_EQ(bellsBefore(kSetupDone.text), 1) << "no bell from the second question on";
}

// At 255 characters the answer stops growing: further keys, a Tab among
// them, ring the bell and leave the screen as it is.
TEST_F(SetupKeys, TheAnswerStopsAt255Characters) {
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

  // Up to the limit no key rings the bell: the 255th is taken back and typed
  // again as a key whose echo shows that every bell before it is recorded.
  sendKey(pane, "BSpace");
  waitForCursor(10, 20);
  sendText(pane, "!");
  waitForCursor(10, 21);
  EXPECT_EQ(bellsBefore("!"), 0);
  Screen full255 = capture(pane);
  EXPECT_TRUE(expectText(full255, 10, 20, "!", 15, 0)) << describeScreen(full255);

  sendText(pane, "z");
  ASSERT_TRUE(waitForBells(1)) << "the 256th character rings the bell";
  sendKey(pane, "Tab");
  ASSERT_TRUE(waitForBells(2)) << "so does a Tab at the limit";
  sendText(pane, "y");
  ASSERT_TRUE(waitForBells(3));
  Screen after = capture(pane);
  EXPECT_TRUE(cursorAt(after, 10, 21)) << describeScreen(after);
  for (int row = 7; row <= 10; ++row) EXPECT_EQ(rowText(after, row), rowText(full255, row)) << "row " << row;

  // Room again after a Backspace, and no bell for it or the key after it.
  sendKey(pane, "BSpace");
  waitForCursor(10, 20);
  sendText(pane, "#");
  waitForCursor(10, 21);
  EXPECT_TRUE(expectText(capture(pane), 10, 20, "#", 15, 0));
  EXPECT_EQ(bellsBefore("#"), 3);
  sendKey(pane, "Enter");
  for (int number = 2; number <= 7; ++number) {
    waitForQuestion(number);
    sendKey(pane, "Enter");
  }
  ASSERT_EQ(waitForExit(pane, 10), 0);
  std::string kept = full.substr(0, 254) + "#";
  std::string sixEmpty;
  for (int i = 0; i < 6; ++i) sixEmpty += "\"\"\r\n";
  EXPECT_EQ(readFile("arrivo.cfg"), "\"" + kept + "\"\r\n" + sixEmpty);
}

}  // namespace
}  // namespace arrivo::test
