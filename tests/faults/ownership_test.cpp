// Whose a replaced bulletin is: the old one's owner and group where the
// system lets the run give them, and otherwise one warning for each bulletin
// that names the owner it lost, with the run done all the same. Only root can
// stage bulletins owned by someone else, so these skip for any other user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/bbs.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

struct Owner {
  uid_t user;
  gid_t group;
  bool operator==(const Owner&) const = default;
};

void PrintTo(const Owner& owner, std::ostream* out) { *out << owner.user << ":" << owner.group; }

Owner ownerOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) ADD_FAILURE() << "no " << path;
  return {info.st_uid, info.st_gid};
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) ADD_FAILURE() << "no " << path;
  return info.st_mode & 07777;
}

// The sample BBS with its directory and files open to every user, so that
// the run's account, whichever it is, may replace the bulletins.
void stageBbsAnyoneMayWrite(const ScratchDir& dir) {
  stageBbs(dir, 7);
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  for (const char* name : {"USERS.DAT", "arrivo.cfg", "bull.txt", "bull.ans"})
    ASSERT_EQ(::chmod(dir.file(name).c_str(), 0666), 0);
}

TEST(Ownership, ReplacedBulletinsKeepTheirOwnerOrSayWhoTheyWere) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the old bulletins an owner other than the test's user";
  struct Case {
    const char* name;
    Owner monoBefore;
    Owner ansiBefore;
    bool unprivileged;  // the run is made as the user 65534
    Owner monoAfter;
    Owner ansiAfter;
    const char* err;
  };
  const Case cases[] = {
      {"root keeps the owner and group of each bulletin", {4321, 5432}, {4322, 5433}, false, {4321, 5432},
       {4322, 5433}, ""},
      {"an ordinary user cannot give the new bulletins to root, and says so", {0, 0}, {0, 0}, true,
       {65534, 65534}, {65534, 65534},
       "arrivo: warning: the MONO bulletin bull.txt was owned by 0:0; the new one is owned by 65534:65534\n"
       "arrivo: warning: the ANSI bulletin bull.ans was owned by 0:0; the new one is owned by 65534:65534\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(stageBbsAnyoneMayWrite(dir));
    ASSERT_EQ(::chown(dir.file("bull.txt").c_str(), c.monoBefore.user, c.monoBefore.group), 0);
    ASSERT_EQ(::chown(dir.file("bull.ans").c_str(), c.ansiBefore.user, c.ansiBefore.group), 0);

    const std::string command = "\"$ARRIVO\"";
    const RunResult run = runScript(c.unprivileged ? unprivileged(command) : command, inDirectory(dir.path));
    EXPECT_EQ(run.status, exitedWith(0));
    EXPECT_EQ(run.err, c.err);
    EXPECT_NE(readFile(dir.file("bull.txt")), kOldMono);
    EXPECT_NE(readFile(dir.file("bull.ans")), kOldAnsi);
    EXPECT_EQ(ownerOf(dir.file("bull.txt")), c.monoAfter);
    EXPECT_EQ(ownerOf(dir.file("bull.ans")), c.ansiAfter);
    EXPECT_EQ(modeOf(dir.file("bull.txt")), 0666u);
    EXPECT_EQ(modeOf(dir.file("bull.ans")), 0666u);
  }
}

// An ordinary user may keep a bulletin's group where it is one of the
// user's own groups, and no other; where the group is lost as well as the
// owner, or the group alone, the warning says what the bulletin was.
TEST(Ownership, AnOrdinaryUserKeepsTheGroupWhereItMayAndSaysWhatItLost) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the old bulletins an owner other than the test's user";
  struct Case {
    const char* name;
    Owner before;
    Owner after;
    const char* err;
  };
  const Case cases[] = {
      {"root's bulletin in a group of the user's: the group is kept", {0, 4000}, {65534, 4000},
       "arrivo: warning: the MONO bulletin bull.txt was owned by 0:4000; the new one is owned by 65534:4000\n"},
      {"the user's own bulletin in a group that is not the user's: only the group is lost", {65534, 4001},
       {65534, 65534},
       "arrivo: warning: the MONO bulletin bull.txt was owned by 65534:4001; the new one is owned by 65534:65534\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(stageBbsAnyoneMayWrite(dir));
    ASSERT_EQ(::chown(dir.file("bull.txt").c_str(), c.before.user, c.before.group), 0);
    ASSERT_EQ(::chown(dir.file("bull.ans").c_str(), 65534, 65534), 0);
    const RunResult run =
        runScript("setpriv --reuid=65534 --regid=65534 --groups=4000 -- \"$ARRIVO\"", inDirectory(dir.path));
    EXPECT_EQ(run.status, exitedWith(0));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(ownerOf(dir.file("bull.txt")), c.after);
    EXPECT_EQ(ownerOf(dir.file("bull.ans")), (Owner{65534, 65534}));
  }
}

}  // namespace
}  // namespace arrivo::test
