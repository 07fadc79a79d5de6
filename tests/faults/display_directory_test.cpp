// Display directories as BBSes really have them: the host's, sticky and
// shared by a group; a bulletin mounted over its name in a container; a
// bulletin with a second name, an ACL or extended attributes of the SysOp's.
// Where a whole new file cannot be put in place, a bulletin is written in
// place (arrivo.cfg never is: the cause then says why); what the SysOp set on
// a bulletin is kept, or a warning says what was not.
#include <gtest/gtest.h>

#include <cstdint>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/bbs.h"
#include "support/child.h"
#include "support/faulty_program.h"
#include "support/lines.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

// The seven answers, and a key for the error screen of a setup that fails.
constexpr const char* kAnswers = "My BBS\nSysop\nUSERS.DAT\nbull.txt\nbull.ans\n04/01/94\nR\nx";

struct Status {
  uid_t owner;
  mode_t mode;
};

Status statusOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) ADD_FAILURE() << "no " << path;
  return {status.st_uid, status.st_mode & 07777};
}

// Everyone may enter the board and read the nodes' files, as the unprivileged
// run needs.
void openBoard(const SharedDisplay& board) {
  openToEveryone(board.root.path);
  for (const std::string& node : board.nodes) {
    openToEveryone(node);
    for (const char* name : {"USERS.DAT", "arrivo.cfg"}) ::chmod((node + "/" + name).c_str(), 0666);
  }
}

// A display directory of the host's, sticky and writable by the BBS's
// group: the BBS account may make files there, but not rename over the
// host's bulletins, which it may write. They are written in place, and stay
// the host's.
TEST(DisplayDirectory, StickyAndSharedByAGroupTheHostsBulletinsAreWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can stage files of another user";
  SharedDisplay board(1);
  openBoard(board);
  ASSERT_EQ(::chown(board.display.c_str(), 0, 65534), 0);
  ASSERT_EQ(::chmod(board.display.c_str(), 03775), 0);
  for (const char* name : {"B.BBS", "B.ANS"}) {
    const std::string path = board.display + "/" + name;
    ASSERT_EQ(::chown(path.c_str(), 4000, 4000), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  }
  const RunResult run = runScript(unprivileged("\"$ARRIVO\""), inDirectory(board.nodes[0], "x"));
  EXPECT_EQ(run.status, exitedWith(0)) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* name : {"B.BBS", "B.ANS"}) {
    const std::string path = board.display + "/" + name;
    EXPECT_NE(readFile(path), std::string(name) == "B.BBS" ? kOldMono : kOldAnsi) << name;
    EXPECT_EQ(statusOf(path).owner, 4000u) << name;
    EXPECT_EQ(statusOf(path).mode, 0666u) << name;
  }
  EXPECT_EQ(listDirectory(board.display), "B.ANS B.BBS HOST.BBS");
}

// arrivo.cfg is replaced whole or not at all: where the current directory is
// sticky and arrivo.cfg another user's, setup says so and changes nothing.
TEST(DisplayDirectory, SetupInAStickyDirectoryWithAnotherUsersConfigurationSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can stage files of another user";
  ScratchDir dir;
  stageBbs(dir, 7);
  for (const char* name : {"USERS.DAT", "arrivo.cfg", "bull.txt", "bull.ans"}) ::chmod(dir.file(name).c_str(), 0666);
  ASSERT_EQ(::chown(dir.file("arrivo.cfg").c_str(), 4000, 4000), 0);
  ASSERT_EQ(::chmod(dir.path.c_str(), 01777), 0);
  const std::string config = readFile(dir.file("arrivo.cfg"));
  const RunResult run = runScript(unprivileged("\"$ARRIVO\" SETUP"), inDirectory(dir.path, kAnswers, 20));
  EXPECT_EQ(run.status, exitedWith(1));
  EXPECT_EQ(run.err,
            "arrivo: cannot replace arrivo.cfg: Operation not permitted; the current directory is sticky, and only the "
            "owner of arrivo.cfg may replace it, and it is only ever replaced whole\n");
  EXPECT_EQ(readFile(dir.file("arrivo.cfg")), config);
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

// A file mounted over a name (a bind mount, as containers are given single
// files) cannot be renamed over: a bulletin is written in place, into the
// file mounted there; arrivo.cfg is refused, with the reason.
TEST(DisplayDirectory, ABulletinMountedOverItsNameIsWrittenInPlace) {
  if (runScript("unshare --mount --propagation private true").status != exitedWith(0))
    GTEST_SKIP() << "no mount namespace can be made here (root is needed)";
  SharedDisplay board(1);
  writeFile(board.root.file("mounted.bbs"), kOldMono);
  const RunResult run =
      runScript("unshare --mount --propagation private sh -c 'mount --bind ../mounted.bbs ../display/B.BBS && exec \"$0\"' "
                "\"$ARRIVO\"",
                inDirectory(board.nodes[0], "x"));
  EXPECT_EQ(run.status, exitedWith(0)) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(board.root.file("mounted.bbs")).substr(0, 9), " Test BBS");
  EXPECT_EQ(readFile(board.display + "/B.BBS"), kOldMono) << "the name under the mount";
  EXPECT_EQ(listDirectory(board.display), "B.ANS B.BBS HOST.BBS");

  ScratchDir dir;
  stageBbs(dir, 7);
  writeFile(dir.file("mounted.cfg"), readFile(dir.file("arrivo.cfg")));
  const RunResult setup = runScript(
      "unshare --mount --propagation private sh -c 'mount --bind mounted.cfg arrivo.cfg && exec \"$0\" SETUP' "
      "\"$ARRIVO\"",
      inDirectory(dir.path, kAnswers, 20));
  EXPECT_EQ(setup.status, exitedWith(1));
  EXPECT_EQ(setup.err,
            "arrivo: cannot replace arrivo.cfg: Device or resource busy; arrivo.cfg is a mount point (a file mounted "
            "over its name), and it is only ever replaced whole\n");
  EXPECT_EQ(readFile(dir.file("mounted.cfg")), readFile(dir.file("arrivo.cfg")));
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

// A bulletin or arrivo.cfg with a second name: the new file has only the
// one name the run writes, and a warning says that the other still shows
// the old file.
TEST(DisplayDirectory, ASecondNameKeepsTheOldFileAndAWarningSaysSo) {
  ScratchDir dir;
  stageBbs(dir, 7);
  ASSERT_EQ(::link(dir.file("bull.txt").c_str(), dir.file("menu.txt").c_str()), 0);
  const RunResult run = runCommand({ARRIVO_BINARY}, inDirectory(dir.path, "x"));
  EXPECT_EQ(run.status, exitedWith(0));
  EXPECT_EQ(run.err,
            "arrivo: warning: the MONO bulletin bull.txt had 2 names (hard links): the others still show the old "
            "file; make them symbolic links to it\n");
  EXPECT_EQ(readFile(dir.file("menu.txt")), kOldMono);

  SharedDisplay board;
  ASSERT_EQ(::unlink((board.nodes[1] + "/arrivo.cfg").c_str()), 0);
  ASSERT_EQ(::link((board.nodes[0] + "/arrivo.cfg").c_str(), (board.nodes[1] + "/arrivo.cfg").c_str()), 0);
  const RunResult setup = runCommand({ARRIVO_BINARY, "SETUP"}, inDirectory(board.nodes[0], kAnswers, 20));
  EXPECT_EQ(setup.status, exitedWith(0));
  EXPECT_EQ(setup.err,
            "arrivo: warning: arrivo.cfg had 2 names (hard links): the others still show the old file; make them "
            "symbolic links to it\n");
}

std::string attributeOf(const std::string& path, const char* name) {
  char value[512];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "none" : std::string(value, static_cast<std::size_t>(n));
}

// A POSIX ACL as the system keeps it: the owner, one more user, the group,
// the mask and the others, with their bits.
std::string aclFor(unsigned user) {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  };
  const std::uint32_t none = 0xffffffff;
  const Entry entries[] = {{0x01, 6, none}, {0x02, 4, user}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 0, none}};
  std::string acl(4, '\0');
  acl[0] = 2;  // the format's version
  acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return acl;
}

// What the SysOp set on a bulletin (an attribute of its own, an ACL that
// lets one more account read it) is given to the new one; where the system
// will not have it, a warning says which was lost.
TEST(DisplayDirectory, ExtendedAttributesAndAnAclAreKeptOrNamed) {
  ScratchDir dir;
  stageBbs(dir, 7);
  if (::setxattr(dir.file("bull.txt").c_str(), "user.arrivo.note", "the SysOp's", 11, 0) != 0)
    GTEST_SKIP() << "the test directory's file system keeps no user attributes";
  ASSERT_EQ(::chmod(dir.file("bull.ans").c_str(), 0640), 0);
  const std::string acl = aclFor(4000);
  ASSERT_EQ(::setxattr(dir.file("bull.ans").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
  const std::string aclBefore = attributeOf(dir.file("bull.ans"), "system.posix_acl_access");

  const RunResult run = runCommand({ARRIVO_BINARY}, inDirectory(dir.path, "x"));
  EXPECT_EQ(run.status, exitedWith(0));
  EXPECT_EQ(run.err, "");
  EXPECT_NE(readFile(dir.file("bull.txt")), kOldMono);
  EXPECT_EQ(attributeOf(dir.file("bull.txt"), "user.arrivo.note"), "the SysOp's");
  EXPECT_EQ(attributeOf(dir.file("bull.ans"), "system.posix_acl_access"), aclBefore);
  EXPECT_EQ(statusOf(dir.file("bull.ans")).mode, 0640u);

  const RunResult refused = runCommand(faultyCommand("fsetxattr:1:fail:EPERM:every"), inDirectory(dir.path, "x"));
  EXPECT_EQ(refused.status, exitedWith(0));
  EXPECT_EQ(refused.err,
            "arrivo: warning: the MONO bulletin bull.txt had the extended attribute user.arrivo.note; the new one "
            "could not be given it (Operation not permitted)\n"
            "arrivo: warning: the ANSI bulletin bull.ans had the extended attribute system.posix_acl_access; the new "
            "one could not be given it (Operation not permitted)\n");
}

// Setup syncs the directory after the rename, so that the answers survive a
// power cut. Where that cannot be done, however it fails, arrivo.cfg is
// written all the same, and a warning says that its name is not yet safe.
TEST(DisplayDirectory, SetupSaysWhenTheNewNameCouldNotBeFlushed) {
  struct Case {
    const char* name;
    const char* fault;
    const char* reason;
  };
  const Case cases[] = {
      {"the directory cannot be opened", "openAt+directory:3:fail:EMFILE", "Too many open files"},
      {"the directory cannot be synced", "fsync:2:fail:EIO", "Input/output error"},
      {"the directory cannot be closed", "close@case:1:fail:EIO", "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir root;
    const std::string dir = root.file("case");
    makeDirectory(dir);
    std::vector<std::string> command = faultyCommand(c.fault);
    command.push_back("SETUP");
    const RunResult run = runCommand(command, inDirectory(dir, kAnswers, 20));
    EXPECT_EQ(run.status, exitedWith(0));
    EXPECT_EQ(run.err, std::string("arrivo: warning: arrivo.cfg is written, but the current directory could not be "
                                   "flushed to the disk (") +
                           c.reason + "): a power cut soon after may bring the old one back\n");
    EXPECT_EQ(readFile(dir + "/arrivo.cfg"),
              quotedLines({"My BBS", "Sysop", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"}));
  }
}

}  // namespace
}  // namespace arrivo::test
