// Several writers of the same bulletins: nodes of one BBS that share a
// display directory, runs in containers of their own, a display directory
// that is the host's. Each run ends well and writes whole bulletins, takes
// nothing of another's for its own, and keeps what the SysOp set on a
// bulletin, or says what it could not keep. (Every moment of one node beside
// a whole run of another: tests/sweep/interleaving_test.cpp.)
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <regex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/bbs.h"
#include "support/faulty_program.h"
#include "support/held_call.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

Identity identityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) ADD_FAILURE() << "no " << path;
  return {status.st_dev, status.st_ino};
}

// The files a process holds open, by identity.
std::vector<Identity> openFilesOf(pid_t pid) {
  std::vector<Identity> open;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& name : directoryNames(fds)) {
    struct stat status {};
    if (::stat((fds + "/" + name).c_str(), &status) == 0) open.push_back({status.st_dev, status.st_ino});
  }
  return open;
}

// A node held at a call while the test looks at it, then let go.
struct HeldNode {
  HeldCall hold;
  StartedProcess process;
  std::string directory;

  HeldNode(const std::string& node, const std::string& call, const std::string& morePlan = "") : directory(node) {
    startCommand(process, faultyCommand(hold.at(call) + morePlan), node, node);
    // A key for the error screen of a run that fails: it ends at once.
    (void)!::write(process.stdinWriter, "x", 1);
  }
  std::optional<ProcessStatus> releaseAndWait() {
    hold.release();
    return waitForEnd(process, 60);
  }
  std::string err() const { return readFile(directory + "/stderr"); }
};

// A share that sees a file still open when a new one is renamed over it keeps
// the old one under a hidden name, and deletes it, bulletin and all, when it
// is closed; so no descriptor of the run may hold the old bulletin then.
TEST(ManyWriters, TheOldBulletinIsNotHeldOpenAtTheRename) {
  SharedDisplay board(1);
  const Identity old = identityOf(board.display + "/B.BBS");
  HeldNode node(board.nodes[0], "renameAt@B.BBS:1");
  ASSERT_TRUE(node.hold.reached(30)) << node.err();
  const std::vector<Identity> open = openFilesOf(node.process.pid);
  EXPECT_FALSE(open.empty());
  EXPECT_EQ(std::count(open.begin(), open.end(), old), 0) << "the old MONO bulletin is open across the rename";
  EXPECT_EQ(node.releaseAndWait(), exitedWith(0)) << node.err();
}

// Each temporary a name of its own, unique across processes, machines and
// containers: the run's number, then random digits, drawn anew each time.
TEST(ManyWriters, EachTemporaryHasANameThatNoOtherTakes) {
  const std::regex ours(R"(\.arrivo-tmp-[0-9]+-[0-9a-f]{16})");
  for (const char* plan : {"", ";openAt+tmpfile:1:fail:EOPNOTSUPP:every;getpid:1:pid:1:every"}) {
    SCOPED_TRACE(*plan == 0 ? "unnamed new files" : "named new files, as process 1 of a container");
    SharedDisplay board(1);
    HeldCall ansi;
    HeldNode node(board.nodes[0], "renameAt@B.BBS:1", ";" + ansi.at("renameAt@B.ANS:1") + plan);
    ASSERT_TRUE(node.hold.reached(30)) << node.err();
    const std::vector<std::string> forMono = temporaryFiles(board.display);
    node.hold.release();
    ASSERT_TRUE(ansi.reached(30)) << node.err();
    const std::vector<std::string> forAnsi = temporaryFiles(board.display);
    ansi.release();
    EXPECT_EQ(node.releaseAndWait(), exitedWith(0)) << node.err();
    ASSERT_EQ(forMono.size(), 1u);
    ASSERT_EQ(forAnsi.size(), 1u);
    EXPECT_TRUE(std::regex_match(forMono[0], ours)) << forMono[0];
    EXPECT_TRUE(std::regex_match(forAnsi[0], ours)) << forAnsi[0];
    EXPECT_NE(forMono[0], forAnsi[0]);
  }
}

// A device and inode name a file only while something holds it: a node that
// replaces a bulletin frees its number, and the next new file may get it.
// Here the other node replaces both bulletins just after this run has looked
// them up, and this run's work file then gets the MONO bulletin's old
// number: a check against that stale look would call the two one file.
TEST(ManyWriters, AnIdentityFreedByAnotherNodeIsNoReasonToRefuse) {
  SharedDisplay board;
  const Identity mono = identityOf(board.display + "/B.BBS");
  // The old number is kept from every real file, so that only the test's
  // work file claims it.
  ASSERT_EQ(::link((board.display + "/B.BBS").c_str(), board.root.file("pinned").c_str()), 0);
  HeldNode node(board.nodes[0], "statAt@B.ANS:1",
                ";fstat@arrivo2.dat:1:inode:" + std::to_string(mono.inode) + ":every");
  ASSERT_TRUE(node.hold.reached(30)) << node.err();
  const RunResult other = runCommand({ARRIVO_BINARY}, inDirectory(board.nodes[1], "x"));
  ASSERT_EQ(other.status, exitedWith(0)) << other.err;
  ASSERT_NE(identityOf(board.display + "/B.BBS"), mono);
  EXPECT_EQ(node.releaseAndWait(), exitedWith(0)) << node.err();
  EXPECT_EQ(node.err(), "");
  EXPECT_EQ(readFile(board.display + "/B.BBS").substr(0, 9), " Test BBS");
  // A work file that really is the MONO bulletin is refused all the same.
  writeFile(board.nodes[0] + "/arrivo.cfg", configText("USERS.DAT", "arrivo2.dat", "../display/B.ANS"));
  writeFile(board.nodes[0] + "/arrivo2.dat", "");
  const RunResult same = runCommand({ARRIVO_BINARY}, inDirectory(board.nodes[0], "x"));
  EXPECT_EQ(same.status, exitedWith(1));
  EXPECT_EQ(same.err,
            "arrivo: the work file arrivo2.dat is the same file as the MONO bulletin arrivo2.dat; nothing was changed\n");
}

// The display directory is gone at the first look and back at the next (a
// script that swaps it, an automount coming up): the run fails on what it
// saw, with its cause, and does not crash.
TEST(ManyWriters, ADisplayDirectoryThatComesAndGoesIsAFailureWithACause) {
  SharedDisplay board(1);
  HeldCall back;
  HeldNode node(board.nodes[0], "openAt@display+path:1", ";" + back.at("openAt@display+path:2"));
  ASSERT_TRUE(node.hold.reached(30)) << node.err();
  ASSERT_EQ(::rename(board.display.c_str(), board.root.file("away").c_str()), 0);
  node.hold.release();
  ASSERT_TRUE(waitUntil([&] { return back.reached(0) || waitForEnd(node.process, 0).has_value(); }, 30));
  ASSERT_EQ(::rename(board.root.file("away").c_str(), board.display.c_str()), 0);
  back.release();
  EXPECT_EQ(node.releaseAndWait(), exitedWith(1));
  EXPECT_EQ(node.err(),
            "arrivo: cannot open the directory ../display for the MONO bulletin ../display/B.BBS: No such file or "
            "directory; nothing was changed\n");
  EXPECT_EQ(readFile(board.display + "/B.BBS"), kOldMono);
}

// No descriptor left for anything beyond the run's own files (EMFILE): a
// temporary of the run's is still its own when another node sweeps the
// directory meanwhile.
TEST(ManyWriters, ATemporaryStaysOursWithNoDescriptorToSpare) {
  SharedDisplay board;
  HeldNode node(board.nodes[0], "renameAt@B.BBS:1", ";fcntl@(deleted):1:fail:EMFILE:every");
  ASSERT_TRUE(node.hold.reached(30)) << node.err();
  const RunResult other = runCommand({ARRIVO_BINARY}, inDirectory(board.nodes[1], "x"));
  EXPECT_EQ(other.status, exitedWith(0)) << other.err;
  EXPECT_EQ(node.releaseAndWait(), exitedWith(0)) << node.err();
  EXPECT_EQ(listDirectory(board.display), "B.ANS B.BBS HOST.BBS");
}

}  // namespace
}  // namespace arrivo::test
