// The command tail and the choice between the setup dialog and a normal run.
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "support/lines.h"
#include "support/pipes.h"
#include "support/scratch.h"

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

// The options, and what every other tail is: a tail that begins with "--"
// and is no option is refused, whatever follows; any other stays a normal
// run (or setup), as before there were options.
TEST(RequestOf, OptionsExactlyAndEveryOtherTailAsBefore) {
  using Kind = Request::Kind;
  struct Case {
    std::string tail;
    Kind kind;
    std::optional<std::int64_t> days;
    std::string refusal;
  };
  const std::string wantsDays = "--days wants a whole number of days, 0 to 99999";
  const Case cases[] = {
      {"", Kind::run, {}, ""},
      {"--help", Kind::help, {}, ""},
      {"-h", Kind::help, {}, ""},
      {"--version", Kind::version, {}, ""},
      {"SETUP", Kind::setup, {}, ""},
      {"  setup", Kind::setup, {}, ""},
      {"--days 30", Kind::run, 30, ""},
      {"--days=30", Kind::run, 30, ""},
      {"--days 0", Kind::run, 0, ""},
      {"--days 007", Kind::run, 7, ""},
      {"--days 99999", Kind::run, 99'999, ""},
      {"--days", Kind::refused, {}, wantsDays},
      {"--days=", Kind::refused, {}, wantsDays},
      {"--days 100000", Kind::refused, {}, wantsDays + ", not \"100000\""},
      {"--days -3", Kind::refused, {}, wantsDays + ", not \"-3\""},
      {"--days 30 SETUP", Kind::refused, {}, wantsDays + ", not \"30 SETUP\""},
      {"--days  30", Kind::refused, {}, wantsDays + ", not \" 30\""},
      {"--days thirty", Kind::refused, {}, wantsDays + ", not \"thirty\""},
      {"--bogus", Kind::refused, {}, "no such option: --bogus"},
      {"--daysx 3", Kind::refused, {}, "no such option: --daysx 3"},
      {"--help x", Kind::refused, {}, "no such option: --help x"},
      {"--version=2", Kind::refused, {}, "no such option: --version=2"},
      {"--", Kind::refused, {}, "no such option: --"},
      {"--SETUP", Kind::refused, {}, "no such option: --SETUP"},
      // Not beginning with "--": a normal run, as every such tail was.
      {"-v", Kind::run, {}, ""},
      {"-help", Kind::run, {}, ""},
      {"help", Kind::run, {}, ""},
      {" --bogus", Kind::run, {}, ""},
      {"/SETUP", Kind::run, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE('"' + c.tail + '"');
    const Request request = requestOf(c.tail);
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.days, c.days);
    EXPECT_EQ(request.refusal, c.refusal);
  }
}

// Whole command lines, decided and then run: setup asks its questions and
// takes the seven lines typed as its answers; a normal run, here without
// arrivo.cfg, shows the error screen, whose pause the first key ends.
TEST(IsSetupMode, WholeCommandLinesStartTheDialogOrANormalRun) {
  struct Case {
    std::vector<const char*> arguments;
    bool setup;
  };
  const Case cases[] = {
      {{"setup"}, true},      {{"  SeTuP"}, true},    {{}, false},       {{"SETUP", "x"}, false},
      {{"SETUP x"}, false},   {{"SETUP "}, false},    {{"/SETUP"}, false}, {{"\tSETUP"}, false},
      {{"", "SETUP"}, true},  // an empty first argument leaves one space in front
  };
  const std::vector<std::string> answers = {"b", "s", "u", "m", "a", "d", "R"};
  for (const Case& c : cases) {
    const std::string tail = tailOf(c.arguments);
    SCOPED_TRACE('"' + tail + '"');
    EXPECT_EQ(isSetupMode(tail), c.setup);

    test::ScratchDir scratch;
    test::Pipe keys;
    test::Pipe screen;
    test::writeAll(keys.writeEnd, test::typedLines(answers));
    keys.closeWrite();
    std::vector<const char*> argv = c.arguments;
    argv.insert(argv.begin(), "arrivo");
    const ProgramOutcome ending = runProgram(static_cast<int>(argv.size()), argv.data(), keys.readEnd, screen.writeEnd);
    screen.closeWrite();
    const std::string shown = test::readToEnd(screen.readEnd, 10);
    if (c.setup) {
      EXPECT_EQ(ending.exitStatus, 0);
      EXPECT_NE(shown.find("Question 7 of 7"), std::string::npos);
      EXPECT_EQ(test::readFile("arrivo.cfg"), test::quotedLines(answers));
    } else {
      EXPECT_EQ(ending.exitStatus, 1);
      EXPECT_NE(shown.find("ERROR:"), std::string::npos);
      EXPECT_EQ(shown.find("Question"), std::string::npos);
      EXPECT_FALSE(test::fileExists("arrivo.cfg"));
    }
  }
}

}  // namespace
}  // namespace arrivo
