// A signal in the middle of a full-size scan, on a real terminal: the run
// ends by the signal (the shell shows 128 + n), the terminal modes are as
// they were, the previous bulletins are whole and no temporary file is left.
//
// The test build of the program holds the scan mid-way, in its second write
// to the first work file, with thousands of records done and thousands to
// go. The signal arrives while it waits there.
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scan/work_files.h"
#include "support/bbs.h"
#include "support/faulty_program.h"
#include "support/held_call.h"
#include "support/process.h"
#include "support/tmux.h"

namespace arrivo::test {
namespace {

TEST(SignalDuringScan, EndsWithTheSignalStatusAndLosesNothing) {
  struct Case {
    const char* name;
    int signal;
    bool fromKeyboard;  // Ctrl-C typed into the pane rather than kill
  };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, true},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
  };
  for (const auto& c : cases) {
    ScratchDir scratch;
    stageBbs(scratch, 32767);
    // Held in a work-file write, thousands of records done and thousands to go.
    HeldCall write;
    TmuxPane pane;
    startPane(pane, "exec " + faultyShellCommand(write.at("write@" + std::string(kWorkFileNames[0]) + ":2")), scratch.path);
    ASSERT_TRUE(write.reached(10)) << c.name;
    ASSERT_TRUE(waitForText(pane, "New Users Found", 10, 14)) << c.name;
    ASSERT_FALSE(hasExited(pane)) << c.name;

    if (c.fromKeyboard) {
      sendKey(pane, "C-c");
    } else {
      signalProgram(pane, c.signal);
    }
    std::optional<int> status = waitForExit(pane, 10);
    ASSERT_TRUE(status.has_value()) << c.name;
    EXPECT_EQ(*status, 128 + c.signal) << c.name;
    EXPECT_EQ(sttyBefore(pane), sttyAfter(pane)) << c.name;
    Screen screen = capture(pane);
    EXPECT_EQ(findText(screen, "ERROR:"), 0) << c.name;
    expectOldBulletins(scratch);
  }
}

}  // namespace
}  // namespace arrivo::test
