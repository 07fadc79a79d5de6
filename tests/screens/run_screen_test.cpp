// The lines of a normal run's screen, from the bytes sent to the terminal:
// what the scan searches for on rows 10 and 12, and its running count on
// row 14, drawn after the first record, the last, and seldom between.
#include "screens/run_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pipes.h"
#include "support/test_config.h"

namespace arrivo {
namespace {

// The texts written at one screen position, in order: each starts after the
// cursor is placed there and its colour set, and ends at the line end that
// writeLine adds.
std::vector<std::string> textsAt(const std::string& screen, int row, int column) {
  const std::string place = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  std::vector<std::string> texts;
  for (std::size_t at = screen.find(place); at != std::string::npos; at = screen.find(place, at + 1)) {
    std::size_t start = at + place.size();
    while (screen.compare(start, 2, "\x1b[") == 0) start = screen.find('m', start) + 1;
    texts.push_back(screen.substr(start, screen.find("\r\n", start) - start));
  }
  return texts;
}

struct RunScreen : testing::Test {
  test::Pipe keyboard;
  test::Pipe screen;
  Console console;

  void SetUp() override { openConsole(console, keyboard.readEnd, screen.writeEnd); }

  std::string written() {
    flushConsole(console);
    return test::readWaiting(screen.readEnd);
  }
};

TEST_F(RunScreen, WhatTheScanSearchesForOnRowsTenAndTwelve) {
  struct Case {
    std::string nameChoice;
    std::string row12;  // empty: nothing on row 12
  };
  const Case cases[] = {
      {"R", "Searching for New Users' REAL name."}, {"r", "Searching for New Users' REAL name."},
      {"A", "Searching for New Users' ALIAS name."}, {"a", "Searching for New Users' ALIAS name."},
      {"X", ""},
      {"R ", ""},
      {"Real", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nameChoice);
    Config config = test::testConfig();
    config.nameChoice = c.nameChoice;
    showSearch(console, config);
    const std::string shown = written();
    EXPECT_EQ(textsAt(shown, 10, 22), std::vector<std::string>{"Searching for New Users Since: "});
    EXPECT_EQ(textsAt(shown, 10, 54), std::vector<std::string>{"04/01/94"});
    EXPECT_EQ(textsAt(shown, 12, 24), c.row12.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.row12});
    // The cursor is placed before the colour is set, as on the error screen.
    EXPECT_EQ(shown.substr(0, 18), "\x1b[10;22H\x1b[0;36;40m");
  }
}

TEST_F(RunScreen, TheCountIsDrawnAfterTheFirstAndTheLastRecordAndSeldomBetween) {
  struct Case {
    std::int64_t bytes;      // of the user file
    std::int64_t newEvery;   // a user new in so many
    std::string count;
    std::string percentage;
  };
  const Case cases[] = {
      {100 * 256, 14, " 7 ", " 7 "},
      {3 * 256, 3, " 1 ", " 33 "},
      {10 * 256 + 128, 1, " 10 ", " 95 "},
      {1000 * 256, 1, " 1000 ", " 100 "},
      {32'767 * 256, 1, " 32767 ", " 100 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    FoundCounter counter(console);
    counter.counted(UserFileLength{c.bytes});
    const std::int64_t records = c.bytes / 256;
    for (std::int64_t n = 1; n <= records; ++n) counter.recordDone(n, n / c.newEvery);
    const std::string shown = written();
    const std::vector<std::string> counts = textsAt(shown, 14, 40);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(textsAt(shown, 14, 23).back(), "New Users Found = ");
    EXPECT_EQ(counts.back(), c.count);
    EXPECT_EQ(textsAt(shown, 14, 47).back(), "% of Users:");
    EXPECT_EQ(textsAt(shown, 14, 58).back(), c.percentage);
    // The first record's count, then at most one in 64 records, when the
    // clock is looked at; fed as fast as this, hardly ever one between.
    EXPECT_EQ(counts.front(), records == 1 || c.newEvery == 1 ? " 1 " : " 0 ");
    EXPECT_LE(counts.size(), static_cast<std::size_t>(records / 64 + 2));
  }
}

TEST_F(RunScreen, NoWholeRecordDrawsNoCount) {
  FoundCounter counter(console);
  counter.counted(UserFileLength{255});
  EXPECT_EQ(written(), "");
}

}  // namespace
}  // namespace arrivo
