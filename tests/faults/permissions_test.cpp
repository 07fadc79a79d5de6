// Permission failures, as an unprivileged user even when the tests run as
// root: each ends on the error screen with exit status 1 and its cause on
// stderr, and loses nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/bbs.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

TEST(Permissions, FailuresAsAnUnprivilegedUser) {
  struct Case {
    const char* name;
    void (*stage)(const ScratchDir&);
    const char* arguments;
    const char* input;
    const char* cause;
    // The read-only bulletin and its old content; the bulletin written
    // before it may have been replaced. nullptr: both must be untouched.
    const char* readOnlyBulletin = nullptr;
    const char* oldContent = nullptr;
  };
  const char* answers = "My BBS\nSysop\nUSERS.DAT\nbull.txt\nbull.ans\n04/01/94\nR\nx";  // and the error screen's key
  const Case cases[] = {
      {"current directory read-only: no work file can be made",
       [](const ScratchDir& d) { ::chmod(d.path.c_str(), 0555); }, "", "x",
       "arrivo: cannot open the work file arrivo1.dat: Permission denied\n"},
      {"user file unreadable", [](const ScratchDir& d) { ::chmod(d.file("USERS.DAT").c_str(), 0); }, "", "x",
       "arrivo: cannot open the user file USERS.DAT: Permission denied\n"},
      {"MONO bulletin read-only", [](const ScratchDir& d) { ::chmod(d.file("bull.txt").c_str(), 0444); }, "", "x",
       "arrivo: may not write the MONO bulletin bull.txt: Permission denied\n", "bull.txt", kOldMono},
      {"ANSI bulletin read-only", [](const ScratchDir& d) { ::chmod(d.file("bull.ans").c_str(), 0444); }, "", "x",
       // The MONO bulletin, done before, is the run's user's now, not root's.
       "arrivo: warning: the MONO bulletin bull.txt was owned by 0:0; the new one is owned by 65534:65534\n"
       "arrivo: may not write the ANSI bulletin bull.ans: Permission denied\n",
       "bull.ans", kOldAnsi},
      {"setup in a read-only directory", [](const ScratchDir& d) { ::chmod(d.path.c_str(), 0555); }, " SETUP",
       answers, "arrivo: cannot create a new file for arrivo.cfg in the current directory: Permission denied\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    stageBbs(dir, 7);
    for (const char* name : {"USERS.DAT", "arrivo.cfg", "bull.txt", "bull.ans"}) ::chmod(dir.file(name).c_str(), 0666);
    ::chmod(dir.path.c_str(), 0777);
    c.stage(dir);
    RunResult run = runScript(unprivileged("\"$ARRIVO\"") + c.arguments, inDirectory(dir.path, c.input));
    EXPECT_EQ(run.status, exitedWith(1)) << c.name;
    EXPECT_NE(run.out.find("ERROR:"), std::string::npos) << c.name;
    EXPECT_EQ(run.err, c.cause) << c.name;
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

// A bulletin that is a link into the host's display directory, where the
// run may not make a file: the cause names that directory, where the new file
// could not be made, not the directory of the link.
TEST(Permissions, ABulletinLinkedIntoADirectoryWithoutRoomForANewFileNamesThatDirectory) {
  ScratchDir dir;
  stageBbs(dir, 7);
  for (const char* name : {"USERS.DAT", "arrivo.cfg", "bull.txt", "bull.ans"}) ::chmod(dir.file(name).c_str(), 0666);
  ::chmod(dir.path.c_str(), 0777);
  ASSERT_EQ(::mkdir(dir.file("display").c_str(), 0555), 0);
  const std::string target = dir.file("display") + "/BULLET8.BBS";
  ::unlink(dir.file("bull.txt").c_str());
  ASSERT_EQ(::symlink(target.c_str(), dir.file("bull.txt").c_str()), 0);

  const RunResult run = runScript(unprivileged("\"$ARRIVO\""), inDirectory(dir.path, "x"));
  EXPECT_EQ(run.status, exitedWith(1));
  EXPECT_EQ(run.err, "arrivo: cannot create a new file for the MONO bulletin bull.txt in the directory " +
                         dir.file("display") + ": Permission denied\n");
  char link[4096];
  const ssize_t n = ::readlink(dir.file("bull.txt").c_str(), link, sizeof link);
  EXPECT_EQ(std::string(link, n > 0 ? static_cast<std::size_t>(n) : 0), target) << "the link stays as it was";
  EXPECT_EQ(listDirectory(dir.file("display")), "");
  EXPECT_EQ(readFile(dir.file("bull.ans")), kOldAnsi);
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

}  // namespace
}  // namespace arrivo::test
