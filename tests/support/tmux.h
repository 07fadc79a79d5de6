// Runs a program in a real terminal: one 80x25 tmux pane on a private tmux
// server, so that screen tests see what a person at the console would see.
//
//   TmuxPane pane;
//   startPane(pane, shellQuote(ARRIVO_BINARY), scratch.path);
//   ASSERT_TRUE(waitForText(pane, "ERROR:", 5));
//   sendKey(pane, "Enter");
//   EXPECT_EQ(waitForExit(pane, 5), 1);
//   Screen screen = capture(pane);
//   EXPECT_TRUE(expectText(screen, 13, 18, "ERROR:", 12, 0));
//
// The command runs under a bash wrapper in the pane, and every byte written
// to the pane is recorded (paneOutput). The wrapper records
// `stty -a` of the pane's terminal before and after the command, the
// command's exit status, its running time and any input it left unread, and
// then keeps the pane open, so the screen can still be captured after the
// program ended. The wrapper traps SIGINT with a no-op: a Ctrl-C typed into
// the pane reaches the program (which starts with default signal handling)
// and the wrapper survives it.
//
// Every wait has a timeout and nothing here blocks without one. A missing
// tmux, a pane of the wrong size or a tmux command that fails throws
// std::runtime_error, which fails the test with its message. The server is
// killed and the recorded files removed when the TmuxPane is destroyed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/screen.h"

namespace arrivo::test {

struct TmuxPane {
  std::string socket;     // the private server's name (tmux -L)
  std::string stateDir;   // the wrapper script and what it records
  bool serverStarted = false;

  TmuxPane() = default;
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;
  ~TmuxPane();
};

// Starts the server and the pane, checks that the pane really is 80x25, and
// only then lets the wrapper run command (bash syntax) in directory. The
// command's process id is the one signalProgram reaches when command is a
// simple command (bash then execs it in place).
void startPane(TmuxPane& pane, const std::string& command, const std::string& directory);

// Types text as it stands (tmux send-keys -l): every byte is one key.
void sendText(TmuxPane& pane, std::string_view text);
// Presses one named key: "Enter", "BSpace", "Tab", "Escape", "Up", "F1",
// "C-c", "C-h"...
void sendKey(TmuxPane& pane, std::string_view keyName);

// The screen now, with the cursor position.
Screen capture(TmuxPane& pane);

// Polls the screen until text appears (row 0: on any row, otherwise on that
// row) or the timeout passes; true when it appeared.
bool waitForText(TmuxPane& pane, std::string_view text, double timeoutSeconds, int row = 0);
// Polls the screen until ready(screen) holds or the timeout passes.
bool waitForScreen(TmuxPane& pane, const std::function<bool(const Screen&)>& ready, double timeoutSeconds);

// Every byte written to the pane's terminal so far, in the order written,
// control bytes and sequences included: what no screen capture shows, such as
// the bell. The record is taken as tmux reads the bytes and may lag the
// screen by a moment; wait on a text in it with waitForOutput.
std::string paneOutput(const TmuxPane& pane);
bool waitForOutput(const TmuxPane& pane, std::string_view text, double timeoutSeconds);

// The command's exit status once it has ended (128 + n when a signal n ended
// it), or nothing when it is still running after timeoutSeconds.
std::optional<int> waitForExit(TmuxPane& pane, double timeoutSeconds);
bool hasExited(const TmuxPane& pane);

// What `stty -a` said on the pane's terminal just before the command started
// and just after it ended.
std::string sttyBefore(const TmuxPane& pane);
std::string sttyAfter(const TmuxPane& pane);

// Wall-clock seconds from the start of the command to its end, as measured
// by the wrapper. Only meaningful after waitForExit returned a status.
double runSeconds(const TmuxPane& pane);

// The bytes that were waiting in the terminal's input, unread, when the
// command ended (what the shell would have received next).
std::string leftoverInput(const TmuxPane& pane);

// How many typed bytes wait, unread, in the pane's terminal now: everything
// typed while the program does not read its keys one at a time, and only
// whole lines while the terminal is in its usual line mode.
int keysWaiting(TmuxPane& pane);

// Sends signal to the command's process (see startPane).
void signalProgram(const TmuxPane& pane, int signal);

// text quoted for bash, so any bytes pass through a command line unchanged.
std::string shellQuote(std::string_view text);

}  // namespace arrivo::test
