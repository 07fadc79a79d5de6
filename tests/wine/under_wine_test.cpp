// The Windows build of the whole program, run under Wine beside this
// build: the same bulletins, screens and arrivo.cfg from the same files and
// keys, and what Windows does its own way (the lock between two runs, a
// bulletin that the BBS holds open, Ctrl-C).
//
// These tests need the Windows build: ARRIVO_WINDOWS_BUILD names its build
// directory (arrivo.exe, and tests/windows/arrivo_hold.exe beside it), and
// scripts/test's windows stage sets it. Without it, they are skipped.
#include <cstdlib>
#include <optional>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/scratch.h"
#include "support/setup_pane.h"
#include "support/tmux.h"

namespace arrivo::test {
namespace {

// Wine starts slowly, the first time in a prefix very slowly.
constexpr double kWineSeconds = 60;

std::optional<std::string> windowsBuild() {
  const char* build = std::getenv("ARRIVO_WINDOWS_BUILD");
  if (build == nullptr || *build == '\0') return std::nullopt;
  return std::string(build);
}

std::vector<std::string> underWine(const std::string& program, std::vector<std::string> arguments = {}) {
  std::vector<std::string> argv = {ARRIVO_WINE_RUN, program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

// The sample BBS, in a folder of its own.
void stageSampleBbs(const std::string& directory) {
  makeDirectory(directory);
  makeDirectory(directory + "/display");
  writeFile(directory + "/arrivo.cfg", readFile(ARRIVO_SAMPLE_CONFIG));
  const RunResult made =
      runCommand({ARRIVO_MAKE_SAMPLE_BBS, ARRIVO_SAMPLE_USERS, directory + "/USERS.DAT"}, inDirectory(directory));
  ASSERT_EQ(made.status, exitedWith(0)) << made.err;
}

struct UnderWine : testing::Test {
  ScratchDir scratch;
  std::string exe;
  std::string hold;

  void SetUp() override {
    const std::optional<std::string> build = windowsBuild();
    if (!build) GTEST_SKIP() << "no Windows build given (ARRIVO_WINDOWS_BUILD)";
    exe = *build + "/arrivo.exe";
    hold = *build + "/tests/windows/arrivo_hold.exe";
    ASSERT_TRUE(fileExists(exe)) << exe;
  }

  RunResult runWindows(const std::string& directory, std::vector<std::string> arguments = {}) {
    return runCommand(underWine(exe, std::move(arguments)), inDirectory(directory, "", kWineSeconds * 3));
  }
};

// ---- a normal run

TEST_F(UnderWine, TheSampleBbsGivesTheLinuxBuildsBulletinsAndScreenByteForByte) {
  const std::string linux = scratch.file("linux");
  const std::string windows = scratch.file("windows");
  stageSampleBbs(linux);
  stageSampleBbs(windows);
  for (int round = 1; round <= 2; ++round) {
    const RunResult expected = runCommand({ARRIVO_BINARY}, inDirectory(linux));
    const RunResult got = runWindows(windows);
    ASSERT_EQ(expected.status, exitedWith(0)) << expected.err;
    ASSERT_EQ(got.status, exitedWith(0)) << got.err;
    EXPECT_EQ(got.err, "") << "round " << round;
    EXPECT_EQ(got.out, expected.out) << "the screen, round " << round;
    EXPECT_EQ(readFile(windows + "/display/BULLET8.BBS"), readFile(linux + "/display/BULLET8.BBS")) << round;
    EXPECT_EQ(readFile(windows + "/display/BULLET8.ANS"), readFile(linux + "/display/BULLET8.ANS")) << round;
    // Nothing else is left: no work file, no temporary.
    EXPECT_EQ(listDirectory(windows), listDirectory(linux)) << round;
    EXPECT_EQ(listDirectory(windows + "/display"), listDirectory(linux + "/display")) << round;
  }
}

TEST_F(UnderWine, PathsWithBackslashesAndADriveLeadWhereTheySay) {
  const std::string bbs = scratch.file("bbs");
  stageSampleBbs(bbs);
  // Wine's drive Z: is the host's root.
  std::string ansi = "Z:" + bbs + "/display/BULLET8.ANS";
  for (char& c : ansi)
    if (c == '/') c = '\\';
  writeFile(bbs + "/arrivo.cfg", "\"Harbor Lights BBS\"\r\n\"Morgan Quill\"\r\n\"USERS.DAT\"\r\n"
                                 "\"display\\BULLET8.BBS\"\r\n\"" + ansi + "\"\r\n\"04/01/94\"\r\n\"R\"\r\n");
  const RunResult got = runWindows(bbs);
  ASSERT_EQ(got.status, exitedWith(0)) << got.err;
  // Each bulletin's temporary was made beside it, not in the current folder.
  EXPECT_EQ(directoryNames(bbs), (std::vector<std::string>{"USERS.DAT", "arrivo.cfg", "display"}));
  EXPECT_EQ(directoryNames(bbs + "/display"), (std::vector<std::string>{"BULLET8.ANS", "BULLET8.BBS"}));
  EXPECT_NE(readFile(bbs + "/display/BULLET8.ANS").find("Harbor Lights BBS"), std::string::npos);
}

// ---- the lock and a held bulletin

// A holder started beside the runs, until its input is closed.
struct Holder {
  StartedProcess process;
  std::string output;

  bool start(const std::string& hold, const std::vector<std::string>& arguments, const std::string& directory,
             const std::string& outputs) {
    makeDirectory(outputs);
    output = outputs + "/stdout";
    startCommand(process, underWine(hold, arguments), directory, outputs);
    return waitUntil([&] { return fileExists(output) && readFile(output) == "held\n"; }, kWineSeconds);
  }
  std::optional<ProcessStatus> release() {
    ::close(process.stdinWriter);
    process.stdinWriter = -1;
    return waitForEnd(process, kWineSeconds);
  }
};

TEST_F(UnderWine, ARunWaitsForTheLockThatAnotherHoldsAndGivesUpWithNothingChanged) {
  stageSampleBbs(scratch.file("bbs"));
  Holder holder;
  ASSERT_TRUE(holder.start(hold, {"lock", "."}, scratch.file("bbs"), scratch.file("holder")))
      << readFile(scratch.file("holder/stderr"));
  const RunResult waited = runWindows(scratch.file("bbs"));
  EXPECT_EQ(waited.status, exitedWith(1));
  EXPECT_EQ(waited.err, "arrivo: another arrivo run has held the current directory for 60 s; nothing was changed\n");
  EXPECT_EQ(directoryNames(scratch.file("bbs/display")), std::vector<std::string>{});
  ASSERT_EQ(holder.release(), exitedWith(0));
  // Once it lets go, a run takes the lock at once.
  const RunResult after = runWindows(scratch.file("bbs"));
  EXPECT_EQ(after.status, exitedWith(0)) << after.err;
  EXPECT_EQ(directoryNames(scratch.file("bbs/display")), (std::vector<std::string>{"BULLET8.ANS", "BULLET8.BBS"}));
}

TEST_F(UnderWine, ABulletinThatTheBbsHoldsOpenIsLeftWholeAndTheRunSaysWhy) {
  const std::string bbs = scratch.file("bbs");
  stageSampleBbs(bbs);
  writeFile(bbs + "/display/BULLET8.BBS", "the old MONO bulletin\r\n");
  writeFile(bbs + "/display/BULLET8.ANS", "the old ANSI bulletin\r\n");
  Holder holder;
  ASSERT_TRUE(holder.start(hold, {"open", "display\\BULLET8.BBS"}, bbs, scratch.file("holder")))
      << readFile(scratch.file("holder/stderr"));
  const RunResult held = runWindows(bbs);
  EXPECT_EQ(held.status, exitedWith(1));
  EXPECT_EQ(held.err,
            "arrivo: may not write the MONO bulletin display/BULLET8.BBS: The process cannot access the file because it "
            "is being used by another process\n");
  EXPECT_EQ(readFile(bbs + "/display/BULLET8.BBS"), "the old MONO bulletin\r\n");
  EXPECT_EQ(readFile(bbs + "/display/BULLET8.ANS"), "the old ANSI bulletin\r\n");
  // No temporary is left beside them (the work files stay, as after any
  // failed run, for the SysOp to look at).
  EXPECT_EQ(directoryNames(bbs + "/display"), (std::vector<std::string>{"BULLET8.ANS", "BULLET8.BBS"}));
  ASSERT_EQ(holder.release(), exitedWith(0));
  const RunResult after = runWindows(bbs);
  EXPECT_EQ(after.status, exitedWith(0)) << after.err;
  EXPECT_NE(readFile(bbs + "/display/BULLET8.BBS"), "the old MONO bulletin\r\n");
}

// ---- setup on a terminal

// The cells of two screens the same, as far as Wine's terminal can tell:
// it draws the console's black background and light grey text as the
// terminal's own defaults.
std::string differences(const Screen& windows, const Screen& linux) {
  auto background = [](int colour) { return colour == kDefaultColour ? 0 : colour; };
  auto foreground = [](int colour) { return colour == kDefaultColour ? 7 : colour; };
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& w = cellAt(windows, row, column);
      const Cell& l = cellAt(linux, row, column);
      const bool same = w.byte == l.byte && background(w.background) == background(l.background) &&
                        (w.byte == ' ' || foreground(w.foreground) == foreground(l.foreground));
      if (!same && out.size() < 2000)
        out += "row " + std::to_string(row) + " column " + std::to_string(column) + ": '" + w.byte + "' " +
               std::to_string(w.foreground) + "/" + std::to_string(w.background) + " against '" + l.byte + "' " +
               std::to_string(l.foreground) + "/" + std::to_string(l.background) + "\n";
    }
  }
  if (windows.cursorRow != linux.cursorRow || windows.cursorColumn != linux.cursorColumn)
    out += "the cursor at " + std::to_string(windows.cursorRow) + "," + std::to_string(windows.cursorColumn) +
           " against " + std::to_string(linux.cursorRow) + "," + std::to_string(linux.cursorColumn) + "\n";
  return out;
}

struct SetupUnderWine : UnderWine {
  TmuxPane windowsPane;
  TmuxPane linuxPane;

  void startBoth() {
    makeDirectory(scratch.file("windows"));
    makeDirectory(scratch.file("linux"));
    startPane(windowsPane, shellQuote(ARRIVO_WINE_RUN) + " " + shellQuote(exe) + " SETUP", scratch.file("windows"));
    startPane(linuxPane, shellQuote(ARRIVO_BINARY) + " SETUP", scratch.file("linux"));
  }

  bool waitForQuestion(TmuxPane& pane, int number) {
    return waitForScreen(pane, [&](const Screen& s) { return questionReady(s, number); }, kWineSeconds);
  }
};

TEST_F(SetupUnderWine, ShowsTheSameScreensAndWritesTheSameArrivoCfg) {
  startBoth();
  const char* answers[] = {"Harbor Lights BBS", "Morgan Quill", "USERS.DAT", "display\\BULLET8.BBS",
                           "display\\BULLET8.ANS", "04/01/94", "R"};
  for (int number = 1; number <= 7; ++number) {
    ASSERT_TRUE(waitForQuestion(windowsPane, number)) << number << describeScreen(capture(windowsPane));
    ASSERT_TRUE(waitForQuestion(linuxPane, number)) << number << describeScreen(capture(linuxPane));
    EXPECT_EQ(differences(capture(windowsPane), capture(linuxPane)), "") << "question " << number;
    const std::string answer = answers[number - 1];
    // A key that is taken back, as a SysOp's slip is.
    sendText(windowsPane, answer + "x");
    sendText(linuxPane, answer + "x");
    for (TmuxPane* pane : {&windowsPane, &linuxPane}) sendKey(*pane, "BSpace");
    const QuestionScreen& question = kQuestions[number - 1];
    const int column = question.inputColumn + static_cast<int>(answer.size());
    for (TmuxPane* pane : {&windowsPane, &linuxPane})
      ASSERT_TRUE(waitForScreen(*pane, [&](const Screen& s) { return cursorAt(s, question.inputRow, column); },
                                kWineSeconds))
          << number << describeScreen(capture(*pane));
    EXPECT_EQ(differences(capture(windowsPane), capture(linuxPane)), "") << "answer " << number;
    for (TmuxPane* pane : {&windowsPane, &linuxPane}) sendKey(*pane, "Enter");
  }
  EXPECT_EQ(waitForExit(windowsPane, kWineSeconds), 0);
  EXPECT_EQ(waitForExit(linuxPane, kWineSeconds), 0);
  EXPECT_EQ(differences(capture(windowsPane), capture(linuxPane)), "") << "the last screen";
  EXPECT_EQ(readFile(scratch.file("windows/arrivo.cfg")), readFile(scratch.file("linux/arrivo.cfg")));
}

TEST_F(SetupUnderWine, CtrlCEndsItWith130AndWritesNothing) {
  makeDirectory(scratch.file("windows"));
  startPane(windowsPane, shellQuote(ARRIVO_WINE_RUN) + " " + shellQuote(exe) + " SETUP", scratch.file("windows"));
  ASSERT_TRUE(waitForQuestion(windowsPane, 1)) << describeScreen(capture(windowsPane));
  sendText(windowsPane, "Harbor");
  ASSERT_TRUE(waitForScreen(windowsPane, [](const Screen& s) { return cursorAt(s, 7, 12); }, kWineSeconds));
  sendKey(windowsPane, "C-c");
  EXPECT_EQ(waitForExit(windowsPane, kWineSeconds), 130);
  EXPECT_EQ(directoryNames(scratch.file("windows")), std::vector<std::string>{});
  // The terminal is as it was before.
  EXPECT_EQ(sttyAfter(windowsPane), sttyBefore(windowsPane));
}

}  // namespace
}  // namespace arrivo::test
