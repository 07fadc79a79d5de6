// Every call a run or a setup makes, made to fail in every way it really can:
// with each errno the call can give, cut short (a transfer of half or one
// byte), and with the process killed at that point. Each case is a fork of
// this test program running the whole program on a pseudo-terminal, in a
// BBS directory of its own, with a fault plan for its calls (the test
// binding of os()). Then, whatever the fault:
//  - the program exits 0 or 1, never anything else;
//  - 0 only when every file, the screen and stderr are exactly those of the
//    fault-free run; a fault that the program must notice (a failed write,
//    sync, rename...) never gives 0, unless it says so in a warning;
//  - 1 with exactly one line of cause on stderr, naming a file and giving
//    the system's reason for the fault;
//  - each bulletin is its old or its new content, whole (a bulletin written
//    in place may be cut short), arrivo.cfg and the user file are as they
//    were (after a setup, arrivo.cfg is the old one or the whole new one),
//    and no temporary of ours is left;
//  - the terminal's modes are as they were.
// After a kill, once what it left is older than any live writer's temporary
// can be, one fault-free run in the same directory must end well and leave
// exactly what a fault-free run leaves, dotfiles included. The
// fault-free run itself must have synced every file before renaming it into
// place, and a setup its directory after the rename.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "driver/driver.h"
#include "support/bbs.h"
#include "support/fault_os.h"
#include "support/held_call.h"
#include "support/lines.h"
#include "support/old_files.h"
#include "support/scratch.h"

namespace arrivo::test {
namespace {

namespace fs = std::filesystem;

constexpr double kCaseSeconds = 20;
const std::string kAnswers = "Night Owl BBS\rSam Sysop\rUSERS.DAT\rbull.txt\rbull.ans\r04/01/94\rR\r";

// ---- the directories of the cases.

// Names left that the staging did not make and that begin with a dot: a
// temporary, whatever its form.
std::vector<std::string> temporariesIn(const std::map<std::string, std::string>& files,
                                       const std::map<std::string, std::string>& staged) {
  std::vector<std::string> found;
  for (const auto& [name, content] : files) {
    if (fs::path(name).filename().string()[0] == '.' && staged.count(name) == 0) found.push_back(name);
  }
  return found;
}

void copyTree(const std::string& from, const std::string& to) {
  fs::create_directory(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// ---- one run of the program, in a child, on a pseudo-terminal.

struct RunOutcome {
  bool exited = false;
  int status = -1;
  int signal = 0;
  std::string screen;
  std::string err;
  bool modesKept = true;
  bool timedOut = false;
  int reached = -1;  // calls that the case's fault matched, when the run was not killed
};

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

[[noreturn]] void runChild(int terminal, int errFd, const std::string& dir, const std::vector<std::string>& arguments,
                           const std::string& plan, const std::string& traceFile, const std::string& reachFile) {
  ::dup2(terminal, 0);
  ::dup2(terminal, 1);
  ::dup2(errFd, 2);
  if (terminal > 2) ::close(terminal);
  if (errFd > 2) ::close(errFd);
  if (::chdir(dir.c_str()) != 0) ::_exit(90);
  std::vector<const char*> argv{"arrivo"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  if (!traceFile.empty()) startTrace();
  planFaults(parseFaults(plan));
  // The error screen's pause, on the test's own clock, passes at once.
  runOnOwnClock();
  const ProgramOutcome ending = runProgram(static_cast<int>(argv.size()) - 1, argv.data());
  if (!reachFile.empty()) {
    const std::vector<int> matched = faultMatchCounts();
    writeFile(reachFile, std::to_string(matched.empty() ? 0 : matched[0]));
  }
  if (!traceFile.empty()) {
    std::string lines;
    for (const CallRecord& call : takeTrace())
      lines += std::string(callName(call.call)) + "\t" + std::to_string(call.flags) + "\t" + call.target + "\t" +
               call.fault + "\n";
    for (const std::string& violation : takeDurabilityViolations()) lines += "violation\t0\t" + violation + "\t\n";
    writeFile(traceFile, lines);
  }
  ::_exit(finishProgram(ending));
}

// Reads the screen while the child runs; types the setup answers once the
// first question is up, and a key once the error screen is.
RunOutcome runOnTerminal(const std::string& dir, const std::vector<std::string>& arguments, const std::string& plan,
                         const std::string& traceFile = "", double seconds = kCaseSeconds,
                         const std::string& reachFile = "") {
  RunOutcome outcome;
  int master = -1;
  int terminal = -1;
  winsize size{25, 80, 0, 0};
  if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return outcome;
  }
  termios before{};
  ::tcgetattr(master, &before);
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return outcome;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::close(errPipe[0]);
    runChild(terminal, errPipe[1], dir, arguments, plan, traceFile, reachFile);
  }
  ::close(errPipe[1]);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  bool answered = false;
  bool keyed = false;
  bool errEnded = false;
  int raw = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    pollfd watched[2] = {{master, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    ::poll(watched, errEnded ? 1 : 2, 20);
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) outcome.screen.append(buffer, static_cast<std::size_t>(n));
    if (!errEnded && (watched[1].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = ::read(errPipe[0], buffer, sizeof buffer);
      if (n > 0) outcome.err.append(buffer, static_cast<std::size_t>(n));
      if (n == 0) errEnded = true;
    }
    if (!answered && outcome.screen.find("Question 1 of 7") != std::string::npos) {
      answered = true;
      (void)!::write(master, kAnswers.data(), kAnswers.size());
    }
    if (!keyed && outcome.screen.find("Please check ARRIVO.CFG") != std::string::npos) {
      keyed = true;
      (void)!::write(master, "x", 1);
    }
    if (errEnded && ::waitpid(pid, &raw, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.timedOut = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      break;
    }
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) outcome.screen.append(buffer, static_cast<std::size_t>(n));
  termios after{};
  ::tcgetattr(master, &after);
  outcome.modesKept = sameModes(before, after);
  outcome.exited = WIFEXITED(raw);
  outcome.status = outcome.exited ? WEXITSTATUS(raw) : -1;
  outcome.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  ::close(errPipe[0]);
  ::close(master);
  ::close(terminal);
  if (!reachFile.empty() && fileExists(reachFile)) {
    outcome.reached = std::stoi(readFile(reachFile));
    ::unlink(reachFile.c_str());
  }
  return outcome;
}

// ---- the scenarios.

struct Scenario {
  const char* name;
  void (*stage)(const std::string& dir);
  std::vector<std::string> arguments;
  std::string basePlan;     // faults every case of it carries
  bool inPlace = false;     // the bulletins are written in place
};

void writeIn(const std::string& dir, const std::string& name, const std::string& content) {
  writeFile(dir + "/" + name, content);
}

void stageSampleBbs(const std::string& dir) {
  writeIn(dir, "USERS.DAT", userFileBytes(newUsers(7)));
  writeIn(dir, "arrivo.cfg", configText("USERS.DAT", "bull.txt", "bull.ans"));
  writeIn(dir, "bull.txt", kOldMono);
  writeIn(dir, "bull.ans", kOldAnsi);
}

const Scenario kScenarios[] = {
    {"a normal run", stageSampleBbs, {}, ""},
    {"a normal run with no old bulletins",
     [](const std::string& dir) {
       stageSampleBbs(dir);
       fs::remove(dir + "/bull.txt");
       fs::remove(dir + "/bull.ans");
     },
     {},
     ""},
    {"a normal run with bulletins that are symbolic links",
     [](const std::string& dir) {
       stageSampleBbs(dir);
       fs::create_directory(dir + "/display");
       fs::rename(dir + "/bull.txt", dir + "/display/real.txt");
       fs::rename(dir + "/bull.ans", dir + "/display/real.ans");
       fs::create_symlink("display/real.txt", dir + "/bull.txt");
       fs::create_symlink("display/real.ans", dir + "/bull.ans");
     },
     {},
     ""},
    {"a normal run where O_TMPFILE is unsupported", stageSampleBbs, {}, "openAt+tmpfile:1:fail:EOPNOTSUPP:every"},
    {"a normal run that must write in place", stageSampleBbs, {}, "openAt+tmpfile:1:fail:EACCES:every", true},
    {"a normal run with a work file that is a link",
     [](const std::string& dir) {
       stageSampleBbs(dir);
       writeIn(dir, "MESSAGES.DAT", "the host's messages\r\n");
       fs::create_hard_link(dir + "/MESSAGES.DAT", dir + "/arrivo2.dat");
     },
     {},
     ""},
    {"a normal run with a bulletin name of 255 bytes",
     [](const std::string& dir) {
       stageSampleBbs(dir);
       const std::string longName(255, 'B');
       writeIn(dir, "arrivo.cfg", configText("USERS.DAT", longName, "bull.ans"));
       fs::rename(dir + "/bull.txt", dir + "/" + longName);
     },
     {},
     ""},
    {"a setup with an old arrivo.cfg", [](const std::string& dir) { writeIn(dir, "arrivo.cfg", kOldConfig); },
     {"SETUP"}, ""},
    {"a setup with no arrivo.cfg", [](const std::string&) {}, {"SETUP"}, ""},
};

// ---- what may happen to each kind of call.

// How each call is made to fail, as os_calls.h lists it.
struct Kind {
  Call call;
  bool swept = false;
  std::vector<int> errors;
  bool transfers = false;     // also cut short
  bool changesFiles = false;  // a kill just before it leaves a state of its own
};

#define ARRIVO_BRACED(...) {__VA_ARGS__}
#define ARRIVO_SWEPT(errors, transfers, changesFiles) true, std::vector<int> ARRIVO_BRACED errors, transfers, changesFiles
#define ARRIVO_NOT_SWEPT false, std::vector<int>{}, false, false
#define ARRIVO_KIND(forwarding, result, name, parameters, arguments, subject, sweep) Kind{Call::name, sweep},
const Kind kKinds[] = {ARRIVO_OS_CALLS(ARRIVO_KIND)};
#undef ARRIVO_KIND
#undef ARRIVO_NOT_SWEPT
#undef ARRIVO_SWEPT
#undef ARRIVO_BRACED

struct TracedCall {
  Call call;
  int flags = 0;
  std::string target;
  int nth = 0;                    // of its kind
  int nthOfItsSide = 0;           // of its kind, on the screen or off it (below)
  bool forALock = false;          // an open for reading whose file is then only locked
};

// The screen's calls are counted apart from all others. How often the
// screen is written depends on the time a run takes (the console writes out
// what it holds once a tenth of a second has passed since its last write),
// so on a busy machine a run may write it once more or once less than the
// fault-free run did; the calls on files come in the same order every time.
const std::string kScreen = "/dev/pts/";
bool onScreen(const TracedCall& call) { return call.target.rfind(kScreen, 0) == 0; }

// The fault at call, addressed by its place among the calls of its kind on
// its side: "write!/dev/pts/:4:fail:EIO" is the fourth write that is not the
// screen's, whatever the screen got meanwhile.
std::string faultAt(const TracedCall& call, const std::string& action) {
  return std::string(callName(call.call)) + (onScreen(call) ? "^" : "!") + kScreen + ":" +
         std::to_string(call.nthOfItsSide) + ":" + action;
}

// Faults the program survives by design, with the same files in the end:
// the terminal's modes are a comfort; the removal of leftovers is done where
// it can be; a lock that cannot be had falls back, and then goes on with a
// warning; an owner that cannot be given is tried again as a group, and a
// warning says what was lost; an unnamed file or a link through /proc that
// the system refuses falls back to a named file (or, refused outright, to a
// write in place where that is allowed); a directory or a file that cannot be
// opened to be locked is passed over; the system's random source has the random device
// to stand in for it; a file written in place keeps the extended attributes
// that could not be read; a descriptor never written, or one of the
// terminal, loses nothing when its close fails; and a descriptor of the
// screen that cannot be looked at is written as it is.
bool survivable(const TracedCall& call, int error, bool inPlace) {
  switch (call.call) {
    case Call::tcgetattr:
    case Call::tcsetattr:
    case Call::tcflush:
    case Call::listDirectory:
    case Call::flock:
    case Call::fchown:
    case Call::getrandom:  // the random device stands in
      return true;
    case Call::flistxattr:
      // Written in place, the file keeps its extended attributes anyway.
      return inPlace;
    case Call::fchmod:
      // A file system that keeps no permission bits (FAT): a new file takes
      // what it gives, and a warning says where old bits are lost.
      return error == EPERM;
    case Call::openAt:
      return (call.flags & O_TMPFILE) == O_TMPFILE ||
             ((call.flags & O_EXCL) != 0 && fs::path(call.target).filename().string()[0] == '.' &&
              (error == EACCES || error == EPERM)) ||
             ((call.flags & O_DIRECTORY) != 0 && (call.flags & O_PATH) == 0) || call.forALock ||
             call.target.rfind("/proc/self/fd/", 0) == 0;
    case Call::linkAt:
      return error == ENOENT;
    case Call::close:
      return (call.flags & kWrittenTo) == 0 || call.target.rfind("/dev/", 0) == 0;
    case Call::fstat:
      return call.target.rfind("/dev/", 0) == 0;
    default:
      return false;
  }
}

std::vector<TracedCall> readTrace(const std::string& file, std::vector<std::string>& violations) {
  std::vector<TracedCall> calls;
  std::map<Call, int> seen;
  std::map<std::pair<Call, bool>, int> seenOnItsSide;
  for (const TraceLine& line : parseTrace(readFile(file))) {
    if (line.call == "violation") {
      violations.push_back(line.target);
      continue;
    }
    TracedCall call;
    call.call = *callNamed(line.call);
    call.flags = line.flags;
    call.target = line.target;
    call.nth = ++seen[call.call];
    call.nthOfItsSide = ++seenOnItsSide[{call.call, onScreen(call)}];
    calls.push_back(call);
  }
  // An open for reading alone whose next call off the screen (the clock's
  // aside) is an flock is one made for a lock.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call != Call::openAt || (calls[i].flags & O_ACCMODE) != O_RDONLY) continue;
    std::size_t next = i + 1;
    while (next < calls.size() && (onScreen(calls[next]) || calls[next].call == Call::clockGetTime)) ++next;
    calls[i].forALock = next < calls.size() && calls[next].call == Call::flock;
  }
  return calls;
}

// ---- one scenario, swept.

struct Sweep {
  const Scenario& scenario;
  std::string root;
  std::string templateDir;
  std::map<std::string, std::string> before;  // the staged files
  RunOutcome clean;
  std::map<std::string, std::string> after;   // what the fault-free run leaves
  std::vector<TracedCall> calls;
  int cases = 0;
  int unreached = 0;  // cases of a screen's call that the run never came to

  explicit Sweep(const Scenario& s, const std::string& rootDir) : scenario(s), root(rootDir) {
    templateDir = root + "/template";
    fs::create_directory(templateDir);
    scenario.stage(templateDir);
    before = directoryContents(templateDir);
  }

  std::string freshCopy() {
    const std::string dir = root + "/case";
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    copyTree(templateDir, dir);
    return dir;
  }

  std::string plan(const std::string& fault) const {
    return scenario.basePlan.empty() ? fault : fault + ";" + scenario.basePlan;
  }

  void runClean() {
    const std::string dir = freshCopy();
    clean = runOnTerminal(dir, scenario.arguments, scenario.basePlan, root + "/trace");
    ASSERT_TRUE(clean.exited) << "the fault-free run ended by signal " << clean.signal;
    after = directoryContents(dir);
    std::vector<std::string> violations;
    calls = readTrace(root + "/trace", violations);
    EXPECT_EQ(violations, std::vector<std::string>{});
    EXPECT_TRUE(clean.modesKept);
    EXPECT_EQ(temporariesIn(after, before), std::vector<std::string>{});
  }

  bool isSetup() const { return !scenario.arguments.empty(); }

  // A bulletin, arrivo.cfg or the user file: old, or new (whole), or, in
  // place, the new one cut short.
  void expectEachFileOldOrNew(const std::map<std::string, std::string>& files, const std::string& what) {
    std::set<std::string> names;
    for (const auto& [name, content] : before) names.insert(name);
    for (const auto& [name, content] : after) names.insert(name);
    for (const std::string& name : names) {
      if (name.rfind("arrivo", 0) == 0 && name.size() == 11 && name.substr(7) == ".dat") continue;  // work files
      const auto now = files.find(name);
      const auto old = before.find(name);
      const auto fresh = after.find(name);
      const bool isOld = old != before.end() ? (now != files.end() && now->second == old->second) : now == files.end();
      const bool isNew = fresh != after.end() ? (now != files.end() && now->second == fresh->second) : now == files.end();
      const bool cutShort = scenario.inPlace && now != files.end() && fresh != after.end() &&
                            fresh->second.compare(0, now->second.size(), now->second) == 0;
      const bool mayChange = name != "USERS.DAT" && (name != "arrivo.cfg" || isSetup());
      EXPECT_TRUE(isOld || (mayChange && (isNew || cutShort))) << what << ": " << name << " is neither old nor new";
    }
  }

  void expectCause(const RunOutcome& run, int error, const std::string& what) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < run.err.size();) {
      const std::size_t end = run.err.find('\n', start);
      lines.push_back(run.err.substr(start, end - start));
      start = end == std::string::npos ? run.err.size() : end + 1;
    }
    std::vector<std::string> causes;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.rfind("arrivo: ", 0), 0u) << what << ": " << line;
      if (line.rfind("arrivo: warning: ", 0) != 0) causes.push_back(line);
    }
    ASSERT_EQ(causes.size(), 1u) << what << ": " << run.err;
    if (error != 0) {
      EXPECT_NE(causes[0].find(std::strerror(error)), std::string::npos) << what << ": " << causes[0];
    }
    static const char* const kNamed[] = {"the user file", "arrivo.cfg", "the work file", "bulletin", "the screen",
                                         "the keyboard", "directory", "the standard"};
    EXPECT_TRUE(std::any_of(std::begin(kNamed), std::end(kNamed),
                            [&](const char* label) { return causes[0].find(label) != std::string::npos; }))
        << what << ": the cause names no file: " << causes[0];
  }

  void runCase(const TracedCall& call, const std::string& action, int error) {
    ++cases;
    const std::string fault = faultAt(call, action);
    const std::string what = std::string(scenario.name) + ", " + fault + " (" + call.target + ")";
    const std::string dir = freshCopy();
    const RunOutcome run = runOnTerminal(dir, scenario.arguments, plan(fault), "", kCaseSeconds, root + "/reached");
    ASSERT_FALSE(run.timedOut) << what << ": still running after " << kCaseSeconds << " s";
    const std::map<std::string, std::string> files = directoryContents(dir);
    expectEachFileOldOrNew(files, what);
    // A call of the screen is judged by what this run did on the screen: it
    // may have written it fewer times, and never reached the call, which is
    // then a fault-free run.
    if (onScreen(call) && run.signal != SIGKILL && run.reached < call.nthOfItsSide) {
      ++unreached;
      EXPECT_TRUE(run.exited && run.status == clean.status) << what << ", never reached: " << run.err;
      EXPECT_EQ(files, after) << what << ", never reached: the files differ from the fault-free run's";
      return;
    }
    if (action == "crash") {
      ASSERT_EQ(run.signal, SIGKILL) << what;
      // A fault-free run, once what the kill left is old, tidies up.
      for (const std::string& name : temporariesIn(files, before)) makeOlder(dir + "/" + name, 2 * 3600);
      const RunOutcome next = runOnTerminal(dir, scenario.arguments, scenario.basePlan);
      EXPECT_TRUE(next.exited && next.status == clean.status) << what << ": the run after the kill: " << next.err;
      EXPECT_EQ(directoryContents(dir), after) << what << ": the run after the kill left another directory";
      return;
    }
    ASSERT_TRUE(run.exited) << what << ": ended by signal " << run.signal;
    // A terminal that refuses its modes back once is asked again.
    EXPECT_TRUE(run.modesKept) << what << ": the terminal's modes were not given back";
    EXPECT_EQ(temporariesIn(files, before), std::vector<std::string>{}) << what;
    const bool retried = error == EINTR || error == EAGAIN || action == "half" || action == "one";
    if (run.status == 0 || retried) {
      EXPECT_EQ(run.status, clean.status) << what << ": " << run.err;
      EXPECT_EQ(files, after) << what << ": the files differ from the fault-free run's";
      if (run.err != clean.err) {
        // A failure the program survives says so, in a warning of its own.
        EXPECT_NE(run.err.find("arrivo: warning: "), std::string::npos) << what << ": " << run.err;
      } else if (!retried && clean.status == 0) {
        EXPECT_TRUE(survivable(call, error, scenario.inPlace)) << what << ": the fault went unnoticed";
      }
      return;
    }
    EXPECT_EQ(run.status, 1) << what;
    expectCause(run, clean.status == 0 ? error : 0, what);
  }

  void sweep() {
    runClean();
    for (const TracedCall& call : calls) {
      const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const Kind& k) { return k.call == call.call; });
      if (kind == std::end(kKinds) || !kind->swept) continue;
      for (int error : kind->errors) runCase(call, std::string("fail:") + errorName(error), error);
      if (kind->transfers) {
        runCase(call, "half", 0);
        runCase(call, "one", 0);
      }
      if (kind->changesFiles) runCase(call, "crash", 0);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class FaultSweep : public testing::TestWithParam<Scenario> {};

TEST_P(FaultSweep, EveryCallFailingInEveryWayLosesNothing) {
  ScratchDir scratch;
  Sweep sweep(GetParam(), scratch.path);
  sweep.sweep();
  std::printf("%s: %zu calls, %d faulted runs (%d on the screen never reached)\n", GetParam().name, sweep.calls.size(),
              sweep.cases, sweep.unreached);
}

// The durable answers of a setup: the directory is synced after the rename.
TEST(FaultSweepTrace, SetupSyncsItsDirectoryAfterTheRename) {
  ScratchDir scratch;
  const Scenario* setup = std::find_if(std::begin(kScenarios), std::end(kScenarios), [](const Scenario& s) {
    return std::string(s.name) == "a setup with an old arrivo.cfg";
  });
  ASSERT_NE(setup, std::end(kScenarios));
  Sweep sweep(*setup, scratch.path);
  sweep.runClean();
  const auto rename = std::find_if(sweep.calls.begin(), sweep.calls.end(),
                                   [](const TracedCall& c) { return c.call == Call::renameAt && c.target == "arrivo.cfg"; });
  ASSERT_NE(rename, sweep.calls.end());
  const auto sync = std::find_if(rename, sweep.calls.end(), [&](const TracedCall& c) {
    return c.call == Call::fsync && fs::path(c.target) == fs::path(scratch.path + "/case");
  });
  EXPECT_NE(sync, sweep.calls.end()) << "arrivo.cfg's directory was not synced after the rename";
}

int screenWrites(const std::vector<TracedCall>& calls) {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [](const TracedCall& c) { return c.call == Call::write && onScreen(c); }));
}

// How the fault was once seen to go unnoticed under load: a run slower than
// the fault-free one writes its screen once more, and a fault that counted
// every write then lands on another call than the one it was meant for. Held
// at its directory lock past the console's tenth of a second, the run here
// surely writes the screen once more; a fault on the first write of a new
// bulletin's content must still fail that write, and the run with it.
TEST(FaultSweepTrace, AFaultOnAFileFindsItsCallWhenTheScreenIsWrittenOnceMore) {
  ScratchDir scratch;
  Sweep sweep(kScenarios[2], scratch.path);  // bulletins that are symbolic links
  sweep.runClean();
  const auto bulletin = std::find_if(sweep.calls.begin(), sweep.calls.end(), [](const TracedCall& c) {
    return c.call == Call::write && c.target.find("/display/") != std::string::npos;
  });
  ASSERT_NE(bulletin, sweep.calls.end());

  HeldCall held;
  std::thread releaser([&held] {
    if (held.reached(kCaseSeconds)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.release();
  });
  const std::string dir = sweep.freshCopy();
  const RunOutcome run = runOnTerminal(dir, {}, faultAt(*bulletin, "fail:EIO") + ";" + held.at("flock:1"),
                                       scratch.path + "/held-trace");
  releaser.join();
  std::vector<std::string> violations;
  EXPECT_GT(screenWrites(readTrace(scratch.path + "/held-trace", violations)), screenWrites(sweep.calls))
      << "the held run wrote its screen no more often than the fault-free run";
  EXPECT_TRUE(run.exited && run.status == 1) << run.err;
  EXPECT_NE(run.err.find("bulletin"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(std::strerror(EIO)), std::string::npos) << run.err;
}

// Faults that last: a terminal that refuses its modes back every time, and
// a wait that a signal cuts short every time. The run still does its work,
// the same as without them; the terminal left in our modes is said in a
// warning that gives the command that sets it right, and keys already typed
// are read however many signals come.
TEST(LastingFaults, EndAsTheFaultFreeRunWithAWarningOfWhatWasLost) {
  struct Case {
    const char* name;
    std::size_t scenario;
    std::string plan;
    std::string err;
    bool modesKept;
  };
  const Case cases[] = {
      {"modes refused back every time", 0, "tcsetattr:2:fail:EIO:every",
       "arrivo: warning: the terminal's modes could not be put back (Input/output error); stty sane sets them "
       "right\n",
       false},
      {"every wait of a setup cut short by a signal", 7, "ppoll:1:fail:EINTR:every", "", true},
      {"every wait of a run cut short by a signal", 0, "ppoll:1:fail:EINTR:every", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    Sweep sweep(kScenarios[c.scenario], scratch.path);
    sweep.runClean();
    const std::string dir = sweep.freshCopy();
    // A run of a moment, given ample time on a busy machine.
    const RunOutcome run = runOnTerminal(dir, sweep.scenario.arguments, c.plan, "", 10);
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.modesKept, c.modesKept);
    EXPECT_EQ(directoryContents(dir), sweep.after);
  }
}

std::string scenarioName(const testing::TestParamInfo<Scenario>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep, testing::ValuesIn(kScenarios), scenarioName);

}  // namespace
}  // namespace arrivo::test
