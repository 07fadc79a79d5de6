/*
 * Runs a command in an 80x25 tmux pane, types at it and reads back its screen, its raw output and
 * how it ended. startPane fills a state directory, starts kWrapper in a tmux server of the pane's
 * own and, once the pane is set up, creates the file that lets the command go. From then on the
 * functions either ask that server (keys, screen, terminal name) or read the files the wrapper and
 * the output pipe leave in the directory. Records made after the command ends are there to read
 * once waitForExit has returned a status. TmuxPane's destructor ends the server and removes the
 * directory.
 */
#include "support/tmux.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/clock.h"
#include "support/process.h"
#include "support/scratch.h"

namespace arrivo::test {

namespace {

constexpr double kTmuxCommandSeconds = 10;
constexpr const char* kSession = "arrivo";

// The wrapper in the pane. It waits for the harness to confirm the pane's
// size before anything runs, so the command never sees a pane being resized.
// The command runs in a subshell that records its own pid (whole: a file
// named only once written, for a test that waits for the name) and then execs
// bash -c, which in turn execs a simple command in place. Traps are not
// inherited by that subshell, so the command starts with default handling
// of SIGINT while the wrapper itself survives a Ctrl-C. While the command
// runs, the wrapper's own stderr goes nowhere: a command that dies by a
// signal would otherwise have the wrapper say so on the screen, where only
// the command's own output (its stderr included) belongs.
constexpr const char* kWrapper = R"sh(state=$1
trap : INT
for ((i = 0; i < 1000; i++)); do [ -e "$state/go" ] && break; sleep 0.01; done
command=$(< "$state/command")
cd -- "$(< "$state/directory")" || { echo 126 > "$state/status"; exec sleep 900; }
stty -a > "$state/stty-before" 2>&1
start=$EPOCHREALTIME
exec 3>&2 2> /dev/null
( echo "$BASHPID" > "$state/pid.new" && mv "$state/pid.new" "$state/pid"; exec bash -c "$command" 2>&3 3>&- )
status=$?
exec 2>&3 3>&-
end=$EPOCHREALTIME
stty -a > "$state/stty-after" 2>&1
# Whatever is still unread would go to the shell: collect it without echo.
stty -icanon -echo min 0 time 2 2> /dev/null
dd bs=4096 count=1 of="$state/leftover" status=none 2> /dev/null
echo "$start $end" > "$state/times"
echo "$status" > "$state/status.new" && mv "$state/status.new" "$state/status"
exec sleep 900
)sh";

// The socket name gives each pane a separate server, apart from any the user runs, and /dev/null
// as configuration keeps the user's settings from changing what the tests see.
std::vector<std::string> tmuxArgs(const TmuxPane& pane, std::vector<std::string> rest) {
  std::vector<std::string> args{"tmux", "-L", pane.socket, "-f", "/dev/null"};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

// Hands back the result whatever the exit status. tmux() below turns a failure into an exception;
// the version probe and the destructor call this directly because they deal with failure
// themselves.
RunResult runTmux(std::vector<std::string> args) {
  RunOptions options;
  options.timeoutSeconds = kTmuxCommandSeconds;
  return runCommand(args, options);
}

std::string tmux(const TmuxPane& pane, std::vector<std::string> rest) {
  // Copied for the error message before rest is moved away.
  std::string what = rest.empty() ? "" : rest[0];
  RunResult result = runTmux(tmuxArgs(pane, std::move(rest)));
  if (result.status != exitedWith(0)) throw std::runtime_error("tmux " + what + " failed: " + result.out + result.err);
  return result.out;
}

// tmux ends its answers with a newline, which would spoil the comparison with "80x25" and the path
// of the terminal.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string stateFile(const TmuxPane& pane, const char* name) { return pane.stateDir + "/" + name; }

// For records that must exist by the time they are asked for; asking for stty-after while the
// command still runs throws.
std::string readState(const TmuxPane& pane, const char* name) {
  std::string path = stateFile(pane, name);
  if (!fileExists(path)) throw std::runtime_error(std::string("the pane has not recorded ") + name + " (yet)");
  return readFile(path);
}

void pauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

}  // namespace

// The server goes first, since the wrapper and the output pipe use the directory. Exceptions are
// swallowed because one leaving a destructor would end the whole test program.
TmuxPane::~TmuxPane() {
  if (serverStarted) {
    try {
      runTmux(tmuxArgs(*this, {"kill-server"}));
    } catch (...) {
    }
  }
  if (!stateDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(stateDir, ignored);
  }
}

void startPane(TmuxPane& pane, const std::string& command, const std::string& directory) {
  if (pane.serverStarted) throw std::runtime_error("startPane: this pane is already running");
  if (runTmux({"tmux", "-V"}).status != exitedWith(0))
    throw std::runtime_error("tmux is not installed: the terminal tests need it to run the program on a real "
                             "terminal (the test command installs it)");

  static int serial = 0;
  // The process id keeps test programs running side by side apart, and the serial number keeps
  // apart the panes within one program.
  pane.socket = "arrivo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/arrivo-pane-XXXXXX";
  // mkdtemp replaces the X's in pattern itself, which then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  pane.stateDir = pattern;
  writeFile(stateFile(pane, "wrapper.sh"), kWrapper);
  // The command travels in a file, so it needs no quoting for tmux or for the shell that starts
  // the wrapper.
  writeFile(stateFile(pane, "command"), command);
  writeFile(stateFile(pane, "directory"), std::filesystem::absolute(directory).string());

  tmux(pane, {"new-session", "-d", "-s", kSession, "-x", "80", "-y", "25", "bash", stateFile(pane, "wrapper.sh"),
              pane.stateDir});
  // Set as soon as the server exists, so that a throw from any step below still has the destructor
  // end it.
  pane.serverStarted = true;
  // The status line would take one of the 25 rows.
  tmux(pane, {"set-option", "-g", "status", "off"});
  tmux(pane, {"set-option", "-g", "default-size", "80x25"});
  tmux(pane, {"set-option", "-wg", "window-size", "manual"});
  tmux(pane, {"set-option", "-wg", "remain-on-exit", "on"});
  tmux(pane, {"resize-window", "-t", kSession, "-x", "80", "-y", "25"});
  std::string size = trimmed(tmux(pane, {"display-message", "-p", "-t", kSession, "#{pane_width}x#{pane_height}"}));
  if (size != "80x25") throw std::runtime_error("the tmux pane is " + size + ", not 80x25");
  // Set up before the command runs, so that its first byte is recorded too.
  tmux(pane, {"pipe-pane", "-O", "-t", kSession, "exec cat >> " + shellQuote(stateFile(pane, "output"))});
  // Must come last: it releases the wrapper, and the size and the output pipe have to be in place
  // by then. The wrapper looks for this file up to 1000 times, 10 ms apart, and then goes on
  // without it.
  writeFile(stateFile(pane, "go"), "");
}

// With -l tmux types the characters as they are, so "Enter" here is five letters; sendKey leaves
// -l out, and there it is the key.
void sendText(TmuxPane& pane, std::string_view text) {
  if (text.empty()) return;
  tmux(pane, {"send-keys", "-t", kSession, "-l", std::string(text)});
}

void sendKey(TmuxPane& pane, std::string_view keyName) {
  tmux(pane, {"send-keys", "-t", kSession, std::string(keyName)});
}

// Cells and cursor come from two tmux calls in turn, so a program that is still drawing can write
// between them; waitForScreen keeps looking until both fit.
Screen capture(TmuxPane& pane) {
  Screen screen = parseCapture(tmux(pane, {"capture-pane", "-p", "-e", "-N", "-t", kSession}));
  std::string cursor = tmux(pane, {"display-message", "-p", "-t", kSession, "#{cursor_y} #{cursor_x}"});
  std::size_t space = cursor.find(' ');
  if (space == std::string::npos) throw std::runtime_error("tmux gave no cursor position: " + cursor);
  // tmux counts from 0: the answer "4 7" becomes row 5, column 8.
  screen.cursorRow = std::stoi(cursor.substr(0, space)) + 1;
  screen.cursorColumn = std::stoi(cursor.substr(space + 1)) + 1;
  return screen;
}

// The screen is looked at before the clock, so ready is tried at least once, even with a timeout
// of 0.
bool waitForScreen(TmuxPane& pane, const std::function<bool(const Screen&)>& ready, double timeoutSeconds) {
  auto start = Clock::now();
  for (;;) {
    if (ready(capture(pane))) return true;
    if (secondsSince(start) > timeoutSeconds) return false;
    pauseBriefly();
  }
}

// Row 0 searches the whole screen. Any other row outside 1-25 throws, from cellAt.
bool waitForText(TmuxPane& pane, std::string_view text, double timeoutSeconds, int row) {
  return waitForScreen(
      pane,
      [&](const Screen& screen) {
        return row == 0 ? findText(screen, text) != 0 : rowText(screen, row).find(text) != std::string::npos;
      },
      timeoutSeconds);
}

// The file appears only when the pipe's cat has started, so a missing one reads as no output yet;
// waitForOutput can then keep polling.
std::string paneOutput(const TmuxPane& pane) {
  const std::string path = stateFile(pane, "output");
  return fileExists(path) ? readFile(path) : std::string();
}

// Searches the raw bytes: text since erased from the screen still counts, but text with an escape
// sequence in the middle of it does not match.
bool waitForOutput(const TmuxPane& pane, std::string_view text, double timeoutSeconds) {
  auto start = Clock::now();
  while (paneOutput(pane).find(text) == std::string::npos) {
    if (secondsSince(start) > timeoutSeconds) return false;
    pauseBriefly();
  }
  return true;
}

// After a run the wrapper writes status last and renames it into place, so once it exists it is
// whole and the times, leftover and stty-after records are there too.
bool hasExited(const TmuxPane& pane) { return fileExists(stateFile(pane, "status")); }

// Gives nullopt on a timeout and leaves the command running. A command killed by a signal reports
// 128 plus its number, as bash does: 143 for SIGTERM.
std::optional<int> waitForExit(TmuxPane& pane, double timeoutSeconds) {
  auto start = Clock::now();
  while (!hasExited(pane)) {
    if (secondsSince(start) > timeoutSeconds) return std::nullopt;
    pauseBriefly();
  }
  return std::stoi(readState(pane, "status"));
}

std::string sttyBefore(const TmuxPane& pane) { return readState(pane, "stty-before"); }

std::string sttyAfter(const TmuxPane& pane) { return readState(pane, "stty-after"); }

// The record holds start and end in seconds: "100.25 101.75" gives 1.5. The shell takes both times
// around the subshell, so its start-up is included.
double runSeconds(const TmuxPane& pane) {
  std::string times = readState(pane, "times");
  // The shell writes its clock with the locale's decimal mark.
  for (char& c : times) {
    if (c == ',') c = '.';
  }
  std::size_t space = times.find(' ');
  if (space == std::string::npos) throw std::runtime_error("bad times recorded: " + times);
  return std::stod(times.substr(space + 1)) - std::stod(times.substr(0, space));
}

// What was typed but not read by the command, as the wrapper collected it in one read of at most
// 4096 bytes; empty when nothing was left.
std::string leftoverInput(const TmuxPane& pane) { return readState(pane, "leftover"); }

int keysWaiting(TmuxPane& pane) {
  const std::string terminal = trimmed(tmux(pane, {"display-message", "-p", "-t", kSession, "#{pane_tty}"}));
  // O_NOCTTY keeps the pane's terminal from becoming the test program's controlling terminal.
  const int fd = ::open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the pane's terminal " + terminal);
  int waiting = 0;
  // Only counts the unread bytes and takes none from the program. The result is tested after the
  // close, so that the throw does not leak the descriptor.
  const int result = ::ioctl(fd, FIONREAD, &waiting);
  ::close(fd);
  if (result != 0) throw std::runtime_error("cannot count the keys waiting in " + terminal);
  return waiting;
}

// The pid is that of the bash -c process, which a simple command replaces. With a compound command
// the signal goes to that bash instead.
void signalProgram(const TmuxPane& pane, int signal) {
  int pid = std::stoi(readState(pane, "pid"));
  if (::kill(pid, signal) != 0) throw std::runtime_error("cannot signal the program, pid " + std::to_string(pid));
}

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again. Empty text becomes '', still one argument.
std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace arrivo::test
