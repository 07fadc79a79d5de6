// The command tail and the choice between the setup dialog and a normal run.
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"

namespace arrivo {
namespace {

std::string tailOf(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "arrivo");
  return commandTail(static_cast<int>(arguments.size()), arguments.data());
}

TEST(CommandTail, ArgumentsJoinedBySingleSpaces) {
  struct Case {
    std::vector<const char*> arguments;
    std::string tail;
  };
  const Case cases[] = {
      {{}, ""},
      {{"SETUP"}, "SETUP"},
      {{"SETUP", "x"}, "SETUP x"},
      {{"  SeTuP"}, "  SeTuP"},
      {{"a  b", "", "c"}, "a  b  c"},
      {{"\t"}, "\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(tailOf(c.arguments), c.tail);
}

TEST(IsSetupMode, LeadingSpacesSkippedLettersUpperCasedThenExactlySetup) {
  struct Case {
    std::string tail;
    bool setup;
  };
  const Case cases[] = {
      {"SETUP", true},
      {"setup", true},
      {"  SeTuP", true},
      {" sEtUp", true},
      {"", false},
      {"     ", false},
      {"SETUP ", false},  // trailing blanks are kept
      {"SETUP x", false},
      {"/SETUP", false},
      {"\tSETUP", false},  // only spaces are skipped
      {"SET UP", false},
      {"SETU", false},
      {"SETUPS", false},
      {std::string("SETUP\0", 6), false},
      {"\xd3" "ETUP", false},  // only a-z change case, not 8-bit letters
  };
  for (const Case& c : cases) EXPECT_EQ(isSetupMode(c.tail), c.setup) << '"' << c.tail << '"';
}

TEST(IsSetupMode, WholeCommandLines) {
  struct Case {
    std::vector<const char*> arguments;
    bool setup;
  };
  const Case cases[] = {
      {{"setup"}, true},      {{"  SeTuP"}, true},    {{}, false},       {{"SETUP", "x"}, false},
      {{"SETUP x"}, false},   {{"SETUP "}, false},    {{"/SETUP"}, false}, {{"\tSETUP"}, false},
      {{"", "SETUP"}, true},  // an empty first argument leaves one space in front
  };
  for (const Case& c : cases) EXPECT_EQ(isSetupMode(tailOf(c.arguments)), c.setup) << '"' << tailOf(c.arguments) << '"';
}

}  // namespace
}  // namespace arrivo
