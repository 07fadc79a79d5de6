// Where a field's window has its first NUL and its first double quote or
// byte 26: both ways of finding them, the machine's byte vectors and the
// plain pass, whichever this machine's scan uses, against the rule written
// out here, on chosen windows and on random ones.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "scan/user_file.h"

namespace arrivo {
namespace {

FieldStops byTheRule(const std::string& window) {
  const auto nul = window.find('\0');
  const auto stop = window.find_first_of(std::string("\"\x1a"));
  return {nul == std::string::npos ? window.size() : nul, stop == std::string::npos ? window.size() : stop};
}

template <std::size_t Window>
void expectBothWaysAsTheRule(const std::string& window, const std::string& what) {
  ASSERT_EQ(window.size(), Window);
  const FieldStops rule = byTheRule(window);
  for (const auto& [way, stops] : {std::pair{"vector", findFieldStopsAsVector<Window>(window.data())},
                                   std::pair{"one pass", findFieldStopsInOnePass<Window>(window.data())}}) {
    EXPECT_EQ(stops.nul, rule.nul) << way << ", " << what;
    EXPECT_EQ(stops.quoteOrEndOfText, rule.quoteOrEndOfText) << way << ", " << what;
  }
}

std::string window(std::size_t size, std::initializer_list<std::pair<std::size_t, char>> bytes) {
  std::string w(size, 'a');
  for (const auto& [at, byte] : bytes) w[at] = byte;
  return w;
}

TEST(FieldStops, BothWaysFindTheFirstOfEachStopAsTheRuleSays) {
  struct Case {
    const char* name;
    std::initializer_list<std::pair<std::size_t, char>> bytes;
  };
  const Case cases[] = {
      {"no stop at all", {}},
      {"a NUL first", {{0, '\0'}}},
      {"a NUL last", {{15, '\0'}}},
      {"a quote before the NUL", {{3, '"'}, {9, '\0'}}},
      {"a byte 26 after the NUL", {{9, '\0'}, {12, 26}}},
      {"two NULs: the first counts", {{4, '\0'}, {2, '\0'}}},
      {"a quote and a byte 26: the first counts", {{7, 26}, {11, '"'}}},
      {"bytes above 127 are no stops", {{0, '\xff'}, {1, '\x80'}, {2, '\xa2'}, {5, '\0'}}},
  };
  for (const Case& c : cases) {
    expectBothWaysAsTheRule<kShortFieldWindow>(window(kShortFieldWindow, c.bytes), c.name);
    std::initializer_list<std::pair<std::size_t, char>> wide = c.bytes;
    std::string w = window(kFieldWindow, wide);
    expectBothWaysAsTheRule<kFieldWindow>(w, c.name);
    // The same stops in the second half of a wide window.
    std::string shifted(kShortFieldWindow, 'b');
    shifted += window(kShortFieldWindow, c.bytes);
    expectBothWaysAsTheRule<kFieldWindow>(shifted, std::string(c.name) + ", in the second half");
  }
}

TEST(FieldStops, BothWaysAgreeWithTheRuleOnRandomWindows) {
  std::mt19937 random(20261226);
  // Stop bytes often enough that windows hold none, one or several.
  const char bytes[] = {'\0', '"', 26, 'x', ' ', '\xff', 'A', '\x1b'};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof bytes) - 1);
  std::uniform_int_distribution<int> plain(0, 9);
  for (int n = 0; n < 20000; ++n) {
    std::string w(kFieldWindow, 'a');
    for (char& byte : w) byte = plain(random) < 7 ? 'a' : bytes[pick(random)];
    expectBothWaysAsTheRule<kFieldWindow>(w, "random window " + std::to_string(n));
    expectBothWaysAsTheRule<kShortFieldWindow>(w.substr(0, kShortFieldWindow), "random window " + std::to_string(n));
    if (testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace arrivo
