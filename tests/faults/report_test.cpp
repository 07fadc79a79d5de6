// What the program says on stderr, once its screen is done: the cause of a
// failure in one line that names the file and the reason, a warning for a
// value that cannot be what the SysOp meant, and nothing at all for a sound
// run. And the two questions answered without touching anything: --help
// and --version.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "support/bbs.h"
#include "support/lines.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

// This sentence is printed on the error screen, on standard output, whatever went wrong; the
// particular cause goes to stderr. Finding it in a run's output shows that the run failed by way
// of that screen.
constexpr const char* kSentence = "Please check ARRIVO.CFG file for errors.";

// Each case takes a sound BBS, spoils it in one way and runs the program on it. All of stderr is
// compared, so a second message, or a warning beside the cause, fails the case as surely as a
// wrong cause does.
TEST(FailureCause, OneLineThatNamesTheFileAndTheReason) {
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas below can capture nothing and work from the directory
    // alone. They return void because ASSERT_EQ leaves its function by a bare return; here that
    // ends the staging, not the test.
    void (*stage)(const ScratchDir&);
    // The text between the prefix "arrivo: " and the closing newline, both of which the loop adds.
    const char* cause;
  };
  const Case cases[] = {
      {"no arrivo.cfg", [](const ScratchDir& d) { ::unlink(d.file("arrivo.cfg").c_str()); },
       "there is no arrivo.cfg in the current directory; arrivo SETUP makes one"},
      {"arrivo.cfg of three lines",
       [](const ScratchDir& d) { writeFile(d.file("arrivo.cfg"), quotedLines({"BBS", "Sysop", "USERS.DAT"})); },
       "arrivo.cfg holds 3 of the 7 values"},
      {"arrivo.cfg edited on Linux: lines end in LF alone",
       [](const ScratchDir& d) {
         // All seven values are present, so the cause must name the line endings and not a count
         // of missing values, as the three-line case above does.
         writeFile(d.file("arrivo.cfg"), "\"BBS\"\n\"Sysop\"\n\"USERS.DAT\"\n\"bull.txt\"\n\"bull.ans\"\n\"04/01/94\"\n\"R\"\n");
       },
       "the lines of arrivo.cfg end in LF alone; they must end in CR LF"},
      {"arrivo.cfg is a link to a device",
       [](const ScratchDir& d) {
         ::unlink(d.file("arrivo.cfg").c_str());
         // The staged file had to go first, since symlink() fails on a name that exists. Reading
         // /dev/zero never reaches an end, so the run can only finish if it looks at what the link
         // leads to before it reads for contents.
         ASSERT_EQ(::symlink("/dev/zero", d.file("arrivo.cfg").c_str()), 0);
       },
       "arrivo.cfg is not a regular file"},
      {"arrivo.cfg is a directory",
       [](const ScratchDir& d) {
         ::unlink(d.file("arrivo.cfg").c_str());
         ASSERT_EQ(::mkdir(d.file("arrivo.cfg").c_str(), 0755), 0);
       },
       "arrivo.cfg is not a regular file"},
      {"the user file's path runs through a plain file",
       [](const ScratchDir& d) { writeFile(d.file("arrivo.cfg"), configText("USERS.DAT/x", "bull.txt", "bull.ans")); },
       "cannot open the user file USERS.DAT/x: Not a directory"},
      {"the user file's directory is missing",
       [](const ScratchDir& d) { writeFile(d.file("arrivo.cfg"), configText("nodir/USERS.DAT", "bull.txt", "bull.ans")); },
       "cannot open the user file nodir/USERS.DAT: No such file or directory"},
      {"the user file is missing",
       [](const ScratchDir& d) { ::unlink(d.file("USERS.DAT").c_str()); },
       "cannot open the user file USERS.DAT: No such file or directory"},
      {"the user file is too large",
       [](const ScratchDir& d) { ASSERT_EQ(::truncate(d.file("USERS.DAT").c_str(), 8'388'480), 0); },
       "the user file USERS.DAT holds more than 32767 records"},
      {"a field without its NUL",
       [](const ScratchDir& d) {
         // The first record is sound and the second has its city filled to all 31 bytes, leaving
         // no room for a NUL. The cause says "record 2", so records are counted from 1.
         writeFile(d.file("USERS.DAT"),
                   userFileBytes({numberedTestUser(1, "05/01/94"), {"Real 2", fullField(31), "05/01/94", "a"}}));
       },
       "record 2 of the user file USERS.DAT: its city field (31 bytes at offset 47) holds no NUL byte"},
      {"the display directory is missing",
       [](const ScratchDir& d) {
         // No directory named display is ever made here, so the path fails at its directory,
         // before the bulletin's own name matters.
         writeFile(d.file("arrivo.cfg"), configText("USERS.DAT", "display/BULLET8.BBS", "display/BULLET8.ANS"));
       },
       "cannot open the directory display for the MONO bulletin display/BULLET8.BBS: No such file or directory; "
       "nothing was changed"},
      {"the MONO bulletin is a link into a directory that is missing",
       [](const ScratchDir& d) {
         ASSERT_EQ(::mkdir(d.file("display").c_str(), 0755), 0);
         // symlink() does not check its target, so a dangling link can be staged. A relative
         // target is resolved from the link's own directory: "../gone" seen from display becomes
         // display/../gone, which is how the cause spells it.
         ASSERT_EQ(::symlink("../gone/BULLET8.BBS", d.file("display/BULLET8.BBS").c_str()), 0);
         writeFile(d.file("arrivo.cfg"), configText("USERS.DAT", "display/BULLET8.BBS", "bull.ans"));
       },
       "cannot open the directory display/../gone, where the symbolic link display/BULLET8.BBS leads, for the MONO "
       "bulletin display/BULLET8.BBS: No such file or directory; nothing was changed"},
      {"the ANSI bulletin is a directory",
       [](const ScratchDir& d) {
         ::unlink(d.file("bull.ans").c_str());
         // The MONO bulletin is sound here, yet the cause ends in "nothing was changed": the ANSI
         // bulletin has to be looked at before the MONO one is replaced.
         ASSERT_EQ(::mkdir(d.file("bull.ans").c_str(), 0755), 0);
       },
       "the ANSI bulletin bull.ans is not a regular file; nothing was changed"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    stageBbs(dir, 7);
    c.stage(dir);
    // The "x" is the key that the error screen waits for.
    RunResult run = runCommand({ARRIVO_BINARY}, inDirectory(dir.path, "x"));
    EXPECT_EQ(run.status, exitedWith(1)) << c.name;
    EXPECT_NE(run.out.find(kSentence), std::string::npos) << c.name << ": the error screen stays as it is";
    EXPECT_EQ(run.err, "arrivo: " + std::string(c.cause) + "\n") << c.name;
  }
}

TEST(FailureCause, SetupThatCannotWriteSaysWhy) {
  ScratchDir dir;
  // A directory in the place of arrivo.cfg stops SETUP from writing it, whatever the user's
  // rights, so this works for root too.
  ASSERT_EQ(::mkdir(dir.file("arrivo.cfg").c_str(), 0755), 0);
  // Seven answers, then the key for the error screen. The date and the name choice are valid ones,
  // so no warning joins the cause on stderr.
  RunResult run = runCommand({ARRIVO_BINARY, "SETUP"}, inDirectory(dir.path, "a\nb\nc\nd\ne\n04/01/94\nR\nx"));
  EXPECT_EQ(run.status, exitedWith(1));
  EXPECT_EQ(run.err, "arrivo: arrivo.cfg is not a regular file\n");
}

TEST(Warnings, AValueThatCannotBeMeantIsUsedAsItStandsAndNamed) {
  struct Case {
    const char* sinceDate;
    const char* nameChoice;
    // In the order they are printed: the since date's before the name choice's.
    std::vector<std::string> warnings;
  };
  // A warning is built from three parts, with the value and its opening quote in the middle: since
  // + "\"13/45/94" + what. The closing quote is the first character of the last part.
  const std::string since = "arrivo: warning: the since date ";
  const std::string what = "\" is not a date MM/DD/YY (month 01-12, day 01-31); runs compare first calls with it as it stands\n";
  const std::string choice = "arrivo: warning: the name choice ";
  const std::string none = "\" is none of R, r, A and a; runs list new users with no names and no column header\n";
  // The dates go wrong one way at a time: another layout, numbers out of range, missing leading
  // zeros, month 00, then each separator in turn in a value of the right length. "Real" and "R "
  // show that the whole name choice counts, not its first letter.
  const Case cases[] = {
      {"04/01/94", "R", {}},
      {"12/31/99", "a", {}},
      {"2024-04-01", "R", {since + "\"2024-04-01" + what}},
      {"13/45/94", "A", {since + "\"13/45/94" + what}},
      {"4/1/94", "r", {since + "\"4/1/94" + what}},
      {"00/10/94", "R", {since + "\"00/10/94" + what}},
      {"04/01x94", "R", {since + "\"04/01x94" + what}},
      {"04-01/94", "a", {since + "\"04-01/94" + what}},
      {"04/01/94", "Real", {choice + "\"Real" + none}},
      {"04/01/94", "R ", {choice + "\"R " + none}},
      {"not a date", "Z", {since + "\"not a date" + what, choice + "\"Z" + none}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    stageBbs(dir, 7);
    // This replaces the configuration that stageBbs wrote, so it must come after it.
    writeFile(dir.file("arrivo.cfg"), configText("USERS.DAT", "bull.txt", "bull.ans", c.sinceDate, c.nameChoice));
    RunResult run = runCommand({ARRIVO_BINARY}, inDirectory(dir.path));
    EXPECT_EQ(run.status, exitedWith(0)) << c.sinceDate << " " << c.nameChoice;
    std::string expected;
    for (const std::string& warning : c.warnings) expected += warning;
    // For the two sound cases no warning is added and stderr must be empty.
    EXPECT_EQ(run.err, expected);
    // The run goes as configured: the total line names the date as it is.
    EXPECT_NE(readFile(dir.file("bull.txt")).find(std::string("Total New Users Since ") + c.sinceDate + ":"),
              std::string::npos);
  }
}

TEST(Warnings, SetupWritesTheAnswersAsTypedAndWarnsAfterItsClosingScreen) {
  ScratchDir dir;
  // The directory starts empty and U.DAT never exists: SETUP records the name without needing the
  // file. No key follows the seven answers, because a run that succeeds shows no error screen.
  RunResult run =
      runCommand({ARRIVO_BINARY, "SETUP"}, inDirectory(dir.path, "BBS\nSysop\nU.DAT\nm.txt\na.ans\nnot a date\nZ\n"));
  EXPECT_EQ(run.status, exitedWith(0));
  EXPECT_EQ(readFile(dir.file("arrivo.cfg")), quotedLines({"BBS", "Sysop", "U.DAT", "m.txt", "a.ans", "not a date", "Z"}));
  EXPECT_NE(run.out.find("A ARRIVO.CFG file has been created."), std::string::npos);
  EXPECT_EQ(run.err,
            "arrivo: warning: the since date \"not a date\" is not a date MM/DD/YY (month 01-12, day 01-31); runs "
            "compare first calls with it as it stands\n"
            "arrivo: warning: the name choice \"Z\" is none of R, r, A and a; runs list new users with no names and "
            "no column header\n");
}

TEST(Warnings, ControlBytesInAValueCannotBreakTheLine) {
  ScratchDir dir;
  stageBbs(dir, 7);
  // The value carries CR, LF and an escape sequence that clears a terminal, inside its quotes in
  // the file.
  writeFile(dir.file("arrivo.cfg"), configText("USERS.DAT", "bull.txt", "bull.ans", "04/01/94\r\n\x1b[2J", "R"));
  RunResult run = runCommand({ARRIVO_BINARY}, inDirectory(dir.path));
  EXPECT_EQ(run.status, exitedWith(0));
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  // The first newline is also the last byte, so there is one line. Empty output would pass this
  // comparison too, as both sides would be npos; the next expectation demands the text.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  // CR, LF and ESC each become one "?", hence three of them; "[2J" is printable and stays.
  EXPECT_NE(run.err.find("\"04/01/94???[2J\""), std::string::npos) << run.err;
}

TEST(InformationRequests, AnsweredOnStandardOutputWithNothingTouched) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> words;  // each must be in the answer
  };
  const std::vector<std::string> usage = {"Usage: arrivo", "SETUP", "arrivo.cfg", "MM/DD/YY", "Exit status",
                                          "143 for SIGTERM", "man arrivo"};
  const Case cases[] = {
      {{"--help"}, usage},
      {{"-h"}, usage},
      {{"--version"}, {"arrivo 2.2\n"}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;  // empty, and it must stay so
    std::vector<std::string> argv{ARRIVO_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    RunResult run = runCommand(argv, inDirectory(dir.path, "", 10));
    EXPECT_EQ(run.status, exitedWith(0)) << c.arguments[0];
    for (const std::string& word : c.words) EXPECT_NE(run.out.find(word), std::string::npos) << c.arguments[0] << ": " << word;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << c.arguments[0] << ": no screen is cleared";
    EXPECT_EQ(run.err, "") << c.arguments[0];
    // Neither a work file nor an arrivo.cfg may be left behind by a question.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << c.arguments[0] << ": " << listDirectory(dir.path);
  }
  // Only those: any other tail is a normal run, here on an empty directory.
  ScratchDir dir;
  // Without the dashes "help" is no option, so the run fails for want of an arrivo.cfg, with
  // status 1 and the error screen, and needs its key.
  RunResult other = runCommand({ARRIVO_BINARY, "help"}, inDirectory(dir.path, "x"));
  EXPECT_EQ(other.status, exitedWith(1));
  EXPECT_NE(other.out.find(kSentence), std::string::npos);
}

// A typo on the command line of a nightly job must not rewrite the
// bulletins as a normal run would: a tail that begins with "--" and is no
// option is refused with its cause and the usage on stderr, exit status 2,
// nothing on the screen and every file as it was.
TEST(UnknownOptions, RefusedWithTheCauseAndTheUsageAndNothingTouched) {
  struct Case {
    std::vector<std::string> arguments;
    std::string cause;
  };
  // The arguments are taken together, joined by spaces: "--help me" is not --help, and everything
  // after --days is its value, so "30 SETUP" is refused although 30 alone is in range.
  const Case cases[] = {
      {{"--bogus"}, "no such option: --bogus"},
      {{"--verbose"}, "no such option: --verbose"},
      {{"--help", "me"}, "no such option: --help me"},
      {{"--days"}, "--days wants a whole number of days, 0 to 99999"},
      {{"--days", "x"}, "--days wants a whole number of days, 0 to 99999, not \"x\""},
      {{"--days", "30", "SETUP"}, "--days wants a whole number of days, 0 to 99999, not \"30 SETUP\""},
  };
  for (const auto& c : cases) {
    // A label for failure messages only; it shows two arguments at most, so the last case reads
    // "--days 30".
    const std::string shown = c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
    ScratchDir dir;
    stageBbs(dir, 3);
    // Taken after the staging and before the run, so that the comparison at the end sees files
    // added, removed or rewritten.
    const std::map<std::string, std::string> before = directoryContents(dir.path);
    std::vector<std::string> argv{ARRIVO_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    RunResult run = runCommand(argv, inDirectory(dir.path, "", 10));
    // Status 2 keeps a mistyped command line apart from a run that failed, which ends with 1.
    EXPECT_EQ(run.status, exitedWith(2)) << shown;
    EXPECT_EQ(run.out, "") << shown << ": no screen is cleared";
    // The first line with its newline. Without a newline npos + 1 wraps to 0, the piece is empty
    // and the comparison fails.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "arrivo: " + c.cause + "\n") << shown;
    // The two newlines require a blank line between the cause and the usage.
    EXPECT_NE(run.err.find("\n\nUsage: arrivo "), std::string::npos) << shown << ": " << run.err;
    EXPECT_EQ(directoryContents(dir.path), before) << shown;
  }
}

}  // namespace
}  // namespace arrivo::test
