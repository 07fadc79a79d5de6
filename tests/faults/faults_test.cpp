// The program under faults it cannot prevent: a full disk, missing
// permissions, signals, and standard input or output that go away. Each case
// must end with the documented exit status, lose nothing (previous bulletins
// and arrivo.cfg byte for byte) and leave no temporary file behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/scratch.h"
#include "support/user_records.h"

namespace arrivo::test {
namespace {

const char kOldMono[] = "old MONO bulletin\r\n";
const char kOldAnsi[] = "old ANSI bulletin\r\n";
const char kOldConfig[] = "\"Old BBS\"\r\n\"o\"\r\n\"u\"\r\n\"m\"\r\n\"a\"\r\n\"01/01/90\"\r\n\"A\"\r\n";

struct Outcome {
  int status = -1;  // exit status, or 128 + n when signal n killed it
  std::string output;
};

int decodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Runs a bash script in directory with $ARRIVO set, input on its stdin
// (then end of input), and collects its stdout.
Outcome runScript(const std::string& script, const std::string& directory, const std::string& input = "") {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(directory.c_str()) != 0) ::_exit(99);
    ::setenv("ARRIVO", ARRIVO_BINARY, 1);
    ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  Outcome outcome;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  outcome.status = decodeStatus(raw);
  return outcome;
}

// As an unprivileged user when the tests run as root (root ignores
// permission bits), as ourselves otherwise.
std::string unprivileged(const std::string& command) {
  if (::geteuid() != 0) return command;
  return "setpriv --reuid=65534 --regid=65534 --clear-groups -- " + command;
}

std::string configText(const std::string& usersPath, const std::string& mono, const std::string& ansi) {
  return "\"Test BBS\"\r\n\"Sysop\"\r\n\"" + usersPath + "\"\r\n\"" + mono + "\"\r\n\"" + ansi +
         "\"\r\n\"04/01/94\"\r\n\"R\"\r\n";
}

std::vector<TestUser> newUsers(int count) {
  std::vector<TestUser> users;
  for (int k = 1; k <= count; ++k) users.push_back(numberedTestUser(k, "05/0" + std::to_string(k % 9 + 1) + "/94"));
  return users;
}

// A BBS directory with a configuration, a user file and previous bulletins.
void stageBbs(const ScratchDir& dir, int users) {
  writeFile(dir.file("USERS.DAT"), userFileBytes(newUsers(users)));
  writeFile(dir.file("arrivo.cfg"), configText("USERS.DAT", "bull.txt", "bull.ans"));
  writeFile(dir.file("bull.txt"), kOldMono);
  writeFile(dir.file("bull.ans"), kOldAnsi);
}

// Names in the directory that look like our temporary files (".name.XXXXXX").
std::vector<std::string> temporaryFiles(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (!name.empty() && name[0] == '.') found.push_back(name);
  }
  return found;
}

void expectOldBulletins(const ScratchDir& dir) {
  EXPECT_EQ(readFile(dir.file("bull.txt")), kOldMono);
  EXPECT_EQ(readFile(dir.file("bull.ans")), kOldAnsi);
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

// A key is waiting on stdin, so the error screen's pause ends at once.
const char kKey[] = "x";

TEST(FullDisk, WorkFileWriteFailsWithOrWithoutSigxfszIgnored) {
  for (const char* trap : {"trap '' XFSZ; ", ""}) {
    ScratchDir dir;
    stageBbs(dir, 300);  // 300 names: about 10 KB in arrivo1.dat
    Outcome run = runScript(std::string(trap) + "ulimit -f 4; exec \"$ARRIVO\"", dir.path, kKey);
    EXPECT_EQ(run.status, 1) << trap;
    EXPECT_NE(run.output.find("ERROR:"), std::string::npos);
    expectOldBulletins(dir);
  }
}

TEST(FullDisk, BulletinWriteFailsAndKeepsTheOldOneAndTheWorkFiles) {
  for (const char* trap : {"trap '' XFSZ; ", ""}) {
    ScratchDir dir;
    stageBbs(dir, 125);  // work files under 5 KB each, the MONO bulletin over 9 KB
    Outcome run = runScript(std::string(trap) + "ulimit -f 8; exec \"$ARRIVO\"", dir.path, kKey);
    EXPECT_EQ(run.status, 1) << trap;
    expectOldBulletins(dir);
    EXPECT_TRUE(fileExists(dir.file("arrivo1.dat")));
    EXPECT_TRUE(fileExists(dir.file("arrivo3.dat")));
  }
}

TEST(FullDisk, SetupKeepsTheOldConfiguration) {
  for (const char* trap : {"trap '' XFSZ; ", ""}) {
    ScratchDir dir;
    writeFile(dir.file("arrivo.cfg"), kOldConfig);
    Outcome run = runScript(std::string(trap) + "ulimit -f 0; exec \"$ARRIVO\" SETUP", dir.path,
                            "My BBS\nSysop\nUSERS.DAT\nbull.txt\nbull.ans\n04/01/94\nR\n");
    EXPECT_EQ(run.status, 1) << trap;
    EXPECT_EQ(readFile(dir.file("arrivo.cfg")), kOldConfig);
    EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
  }
}

TEST(Permissions, FailuresAsAnUnprivilegedUser) {
  struct Case {
    const char* name;
    void (*stage)(const ScratchDir&);
    const char* arguments;
    const char* input;
    // The read-only bulletin and its old content; the bulletin written
    // before it may have been replaced. nullptr: both must be untouched.
    const char* readOnlyBulletin = nullptr;
    const char* oldContent = nullptr;
  };
  const Case cases[] = {
      {"current directory read-only: no work file can be made",
       [](const ScratchDir& d) { ::chmod(d.path.c_str(), 0555); }, "", kKey},
      {"user file unreadable", [](const ScratchDir& d) { ::chmod(d.file("USERS.DAT").c_str(), 0); }, "", kKey},
      {"MONO bulletin read-only", [](const ScratchDir& d) { ::chmod(d.file("bull.txt").c_str(), 0444); }, "", kKey,
       "bull.txt", kOldMono},
      {"ANSI bulletin read-only", [](const ScratchDir& d) { ::chmod(d.file("bull.ans").c_str(), 0444); }, "", kKey,
       "bull.ans", kOldAnsi},
      {"setup in a read-only directory", [](const ScratchDir& d) { ::chmod(d.path.c_str(), 0555); }, " SETUP",
       "My BBS\nSysop\nUSERS.DAT\nbull.txt\nbull.ans\n04/01/94\nR\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    stageBbs(dir, 7);
    for (const char* name : {"USERS.DAT", "arrivo.cfg", "bull.txt", "bull.ans"}) ::chmod(dir.file(name).c_str(), 0666);
    ::chmod(dir.path.c_str(), 0777);
    c.stage(dir);
    Outcome run = runScript(unprivileged("\"$ARRIVO\"") + c.arguments, dir.path, c.input);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.output.find("ERROR:"), std::string::npos) << c.name;
    ::chmod(dir.path.c_str(), 0777);
    ::chmod(dir.file("bull.txt").c_str(), 0666);
    ::chmod(dir.file("bull.ans").c_str(), 0666);
    if (c.readOnlyBulletin != nullptr) {
      EXPECT_EQ(readFile(dir.file(c.readOnlyBulletin)), c.oldContent) << c.name;
      EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{}) << c.name;
    } else {
      expectOldBulletins(dir);
    }
    EXPECT_EQ(readFile(dir.file("arrivo.cfg")), configText("USERS.DAT", "bull.txt", "bull.ans")) << c.name;
  }
}

// Starts arrivo directly (no shell) in directory with stdin a pipe we keep
// open and stdout to /dev/null; returns its pid and our end of its stdin.
pid_t startArrivo(const std::string& directory, int& stdinWriter) {
  int in[2];
  if (::pipe(in) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
    if (::chdir(directory.c_str()) != 0) ::_exit(99);
    ::execl(ARRIVO_BINARY, ARRIVO_BINARY, static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ::close(in[0]);
  stdinWriter = in[1];
  return pid;
}

int waitStatus(pid_t pid) {
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return decodeStatus(raw);
}

TEST(Signals, DuringTheErrorScreenPauseEndWithTheSignalStatus) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ScratchDir dir;  // no arrivo.cfg: straight to the error screen
    int writer = -1;
    pid_t pid = startArrivo(dir.path, writer);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto sent = std::chrono::steady_clock::now();
    ::kill(pid, signal);
    EXPECT_EQ(waitStatus(pid), 128 + signal) << signal;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2)) << "the pause went on";
    ::close(writer);
  }
}

// True when the process has the user file open: the scan is under way.
bool hasUserFileOpen(pid_t pid) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code ignored;
    auto target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.size() >= 10 && target.compare(target.size() - 10, 10, "/USERS.DAT") == 0) return true;
  }
  return false;
}

TEST(Signals, DuringAFullSizeScanLeaveThePreviousBulletinsWhole) {
  int interrupted = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      ScratchDir dir;
      stageBbs(dir, 32767);
      int writer = -1;
      pid_t pid = startArrivo(dir.path, writer);
      ASSERT_GT(pid, 0);
      // Catch the program with the user file open, stop it there, and let
      // the signal be the first thing it sees when it goes on.
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!hasUserFileOpen(pid) && std::chrono::steady_clock::now() < give_up) {
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) == pid) {
          pid = -1;
          break;
        }
      }
      if (pid < 0) continue;
      ::kill(pid, SIGSTOP);
      ::kill(pid, signal);
      ::kill(pid, SIGCONT);
      int status = waitStatus(pid);
      ::close(writer);
      std::string mono = readFile(dir.file("bull.txt"));
      EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
      if (status == 0) {
        // It finished before the signal arrived: the new bulletins are whole.
        EXPECT_NE(mono.find(" 32767 \r\n"), std::string::npos);
        EXPECT_EQ(mono.substr(mono.size() - 9), "@PAUSE@\r\n");
        continue;
      }
      EXPECT_EQ(status, 128 + signal);
      expectOldBulletins(dir);
      ++interrupted;
      break;
    }
  }
  EXPECT_GE(interrupted, 1) << "no signal arrived during a scan";
}

TEST(StandardStreams, ClosedOrEndedInputNeverHangs) {
  struct Case {
    const char* name;
    const char* script;
    bool withConfig;
    int status;
  };
  const Case cases[] = {
      {"normal run, stdin at end of input", "exec \"$ARRIVO\" </dev/null", true, 0},
      {"normal run, stdin closed", "exec \"$ARRIVO\" <&-", true, 0},
      {"error screen, stdin closed: waits out the pause", "exec \"$ARRIVO\" <&-", false, 1},
      {"setup, stdin closed", "exec \"$ARRIVO\" SETUP <&-", true, 1},
      {"setup, end of input before the seventh answer", "printf 'a\\nb\\nc\\n' | \"$ARRIVO\" SETUP", true, 1},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    stageBbs(dir, 7);
    if (!c.withConfig) ::unlink(dir.file("arrivo.cfg").c_str());
    auto start = std::chrono::steady_clock::now();
    Outcome run = runScript(c.script, dir.path);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    if (c.withConfig) {
      EXPECT_EQ(readFile(dir.file("arrivo.cfg")), configText("USERS.DAT", "bull.txt", "bull.ans")) << c.name;
    }
    EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{}) << c.name;
  }
}

TEST(StandardStreams, OutputPipeClosingEarlyLeavesNoHalfBulletin) {
  ScratchDir dir;
  stageBbs(dir, 300);
  auto start = std::chrono::steady_clock::now();
  Outcome run = runScript("\"$ARRIVO\" </dev/null | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}", dir.path);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(run.status, 0);
  std::string status = run.output.substr(0, run.output.find('\n'));
  EXPECT_TRUE(status == "1" || status == "0") << status;
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
  std::string mono = readFile(dir.file("bull.txt"));
  if (status == "1") {
    expectOldBulletins(dir);
  } else {
    EXPECT_EQ(mono.substr(mono.size() - 9), "@PAUSE@\r\n");
  }
}

}  // namespace
}  // namespace arrivo::test
