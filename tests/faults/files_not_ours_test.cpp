// A run or a setup never touches a file that is not its own: not through a
// link among its own names, not through a temporary name that a person or
// another run chose, not on a file system that is the kernel's, and on one
// that keeps no permission bits it goes on without them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/bbs.h"
#include "support/faulty_program.h"
#include "support/held_call.h"
#include "support/lines.h"
#include "support/process.h"
#include "system/replace_file.h"

namespace arrivo::test {
namespace {

namespace fs = std::filesystem;

const char* const kAnswers = "Night Owl BBS\nSam\nUSERS.DAT\nbull.txt\nbull.ans\n04/01/94\nR\nx";

void makeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// arrivo.cfg made a symbolic link to target, in place of the file it was.
void makeConfigALinkTo(const ScratchDir& d, const char* target) {
  ::unlink(d.file("arrivo.cfg").c_str());
  ASSERT_EQ(::symlink(target, d.file("arrivo.cfg").c_str()), 0);
}

struct Refusal {
  const char* name;
  void (*stage)(const ScratchDir&);
  const char* arguments;  // "" for a normal run
  const char* cause;
};

// Each refused before anything is touched: exit status 1, the cause, and
// every file, the stranger's above all, as it was.
void expectRefused(const Refusal& c) {
  SCOPED_TRACE(c.name);
  ScratchDir dir;
  stageBbs(dir, 7);
  c.stage(dir);
  const std::map<std::string, std::string> before = directoryContents(dir.path);
  std::vector<std::string> argv{ARRIVO_BINARY};
  if (*c.arguments != '\0') argv.push_back(c.arguments);
  const RunResult run = runCommand(argv, inDirectory(dir.path, *c.arguments != '\0' ? kAnswers : "x", 20));
  EXPECT_EQ(run.status, exitedWith(1));
  EXPECT_EQ(run.err, "arrivo: " + std::string(c.cause) + "\n");
  EXPECT_EQ(directoryContents(dir.path), before);
}

TEST(FilesNotOurs, LinksAndOddFilesAmongOurNamesAreRefused) {
  const Refusal cases[] = {
      {"arrivo2.dat is a hard link of the host's MESSAGES.DAT",
       [](const ScratchDir& d) {
         writeFile(d.file("MESSAGES.DAT"), "the host's messages\r\n");
         ASSERT_EQ(::link(d.file("MESSAGES.DAT").c_str(), d.file("arrivo2.dat").c_str()), 0);
       },
       "", "the work file arrivo2.dat has 2 names (hard links); a work file must be a file of its own; nothing was changed"},
      {"arrivo3.dat is a symbolic link to a file of the SysOp's",
       [](const ScratchDir& d) {
         writeFile(d.file("notes.txt"), "the SysOp's notes\r\n");
         ASSERT_EQ(::symlink("notes.txt", d.file("arrivo3.dat").c_str()), 0);
       },
       "", "the work file arrivo3.dat is a symbolic link; a work file must be a file of its own; nothing was changed"},
      {"arrivo1.dat is a link to /dev/null",
       [](const ScratchDir& d) { ASSERT_EQ(::symlink("/dev/null", d.file("arrivo1.dat").c_str()), 0); }, "",
       "the work file arrivo1.dat is a symbolic link; a work file must be a file of its own; nothing was changed"},
      {"arrivo1.dat is a FIFO that someone drains",
       [](const ScratchDir& d) { ASSERT_EQ(::mkfifo(d.file("arrivo1.dat").c_str(), 0600), 0); }, "",
       "the work file arrivo1.dat is not a regular file; nothing was changed"},
      {"arrivo2.dat is a socket", [](const ScratchDir& d) { makeSocket(d.file("arrivo2.dat")); }, "",
       "the work file arrivo2.dat is not a regular file; nothing was changed"},
      {"arrivo.cfg is a link to a file that is gone",
       [](const ScratchDir& d) { makeConfigALinkTo(d, "configs/night.cfg"); },
       "", "arrivo.cfg is a symbolic link to a file that does not exist"},
      {"the user file is a socket",
       [](const ScratchDir& d) {
         ::unlink(d.file("USERS.DAT").c_str());
         makeSocket(d.file("USERS.DAT"));
       },
       "", "the user file USERS.DAT is not a regular file"},
      // Setup writes its new arrivo.cfg through a link to it, but never over
      // a file its own answers name.
      {"setup through an arrivo.cfg that links to the user file it names",
       [](const ScratchDir& d) { makeConfigALinkTo(d, "USERS.DAT"); },
       "SETUP", "arrivo.cfg is the same file as the user file USERS.DAT"},
      {"setup through an arrivo.cfg that links to a bulletin it names",
       [](const ScratchDir& d) { makeConfigALinkTo(d, "bull.ans"); },
       "SETUP", "arrivo.cfg is the same file as the ANSI bulletin bull.ans"},
      {"setup through an arrivo.cfg that links to a work file not there yet",
       [](const ScratchDir& d) { makeConfigALinkTo(d, "arrivo2.dat"); },
       "SETUP", "arrivo.cfg is the same file as the work file arrivo2.dat"},
  };
  for (const Refusal& c : cases) expectRefused(c);
}

// A device among our names, which only root can make: refused as the FIFO
// and the socket above are, before it is opened.
TEST(FilesNotOurs, ADeviceAmongOurNamesIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a device node to stand for a work file";
  expectRefused({"arrivo3.dat is a device with the numbers of /dev/null",
                 [](const ScratchDir& d) {
                   ASSERT_EQ(::mknod(d.file("arrivo3.dat").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
                 },
                 "", "the work file arrivo3.dat is not a regular file; nothing was changed"});
}

TEST(FilesNotOurs, SetupFollowsALinkToAnyOtherFile) {
  ScratchDir dir;
  stageBbs(dir, 7);
  ASSERT_EQ(::mkdir(dir.file("configs").c_str(), 0755), 0);
  writeFile(dir.file("configs/night.cfg"), "the old configuration\r\n");
  makeConfigALinkTo(dir, "configs/night.cfg");
  const RunResult run = runCommand({ARRIVO_BINARY, "SETUP"}, inDirectory(dir.path, kAnswers, 20));
  EXPECT_EQ(run.status, exitedWith(0)) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir.file("arrivo.cfg")));
  EXPECT_EQ(readFile(dir.file("configs/night.cfg")),
            quotedLines({"Night Owl BBS", "Sam", "USERS.DAT", "bull.txt", "bull.ans", "04/01/94", "R"}));
}

// The bulletin is checked, then written through the descriptor it was
// checked on: a name swapped for a link in between leads nowhere.
TEST(FilesNotOurs, ABulletinSwappedForALinkWhileItIsReplacedIsRefused) {
  ScratchDir dir;
  stageBbs(dir, 7);
  ASSERT_EQ(::mkdir(dir.file("display").c_str(), 0755), 0);
  writeFile(dir.file("display/B.BBS"), kOldMono);
  writeFile(dir.file("arrivo.cfg"), configText("USERS.DAT", "display/B.BBS", "bull.ans"));
  const std::string config = readFile(dir.file("arrivo.cfg"));
  HeldCall open;
  // In place, as in a display directory that refuses new files.
  StartedProcess run;
  startCommand(run, faultyCommand("openAt+tmpfile:1:fail:EACCES:every;" + open.at("openAt@B.BBS+wronly:1")), dir.path,
               dir.file(""));
  ASSERT_TRUE(open.reached(20));
  ::unlink(dir.file("display/B.BBS").c_str());
  ASSERT_EQ(::symlink("../arrivo.cfg", dir.file("display/B.BBS").c_str()), 0);
  open.release();
  ASSERT_EQ(::write(run.stdinWriter, "x", 1), 1);  // the error screen's key
  const std::optional<ProcessStatus> status = waitForEnd(run, 20);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, exitedWith(1));
  EXPECT_EQ(readFile(dir.file("arrivo.cfg")), config);
  EXPECT_NE(readFile(dir.file("stderr")).find("the MONO bulletin display/B.BBS was made a symbolic link while it was "
                                              "being replaced"),
            std::string::npos)
      << readFile(dir.file("stderr"));
}

// The same for a work file: its name made a link to the user file after
// the run's check, before it is opened, leads nowhere.
TEST(FilesNotOurs, AWorkFileMadeALinkAfterTheCheckIsRefused) {
  ScratchDir dir;
  stageBbs(dir, 7);
  const std::string users = readFile(dir.file("USERS.DAT"));
  HeldCall open;
  StartedProcess run;
  startCommand(run, faultyCommand(open.at("openAt@arrivo1.dat+creat:1")), dir.path, dir.file(""));
  ASSERT_TRUE(open.reached(20));
  ASSERT_EQ(::symlink("USERS.DAT", dir.file("arrivo1.dat").c_str()), 0);
  open.release();
  ASSERT_EQ(::write(run.stdinWriter, "x", 1), 1);  // the error screen's key
  EXPECT_EQ(waitForEnd(run, 20), exitedWith(1));
  EXPECT_EQ(readFile(dir.file("stderr")),
            "arrivo: the work file arrivo1.dat is a symbolic link; a work file must be a file of its own\n");
  EXPECT_EQ(readFile(dir.file("USERS.DAT")), users);
}

// A work file made a symbolic link between the scan and the reading back of
// its lines: the link is not followed, and no line of the file it leads to
// reaches a bulletin.
TEST(FilesNotOurs, AWorkFileSwappedForALinkBeforeItIsReadBackIsRefused) {
  ScratchDir dir;
  stageBbs(dir, 7);
  const std::string notes = "\"the SysOp's notes\"\r\n";
  writeFile(dir.file("notes.txt"), notes);
  HeldCall open;  // the second open of arrivo1.dat: for reading, after the scan
  StartedProcess run;
  startCommand(run, faultyCommand(open.at("openAt@arrivo1.dat:2")), dir.path, dir.file(""));
  ASSERT_TRUE(open.reached(20));
  ASSERT_NE(readFile(dir.file("arrivo1.dat")), "") << "held before the scan wrote its lines";
  ::unlink(dir.file("arrivo1.dat").c_str());
  ASSERT_EQ(::symlink("notes.txt", dir.file("arrivo1.dat").c_str()), 0);
  open.release();
  ASSERT_EQ(::write(run.stdinWriter, "x", 1), 1);  // the error screen's key
  EXPECT_EQ(waitForEnd(run, 20), exitedWith(1));
  EXPECT_EQ(readFile(dir.file("stderr")),
            "arrivo: cannot open the work file arrivo1.dat: Too many levels of symbolic links\n");
  expectOldBulletins(dir);
  EXPECT_EQ(readFile(dir.file("notes.txt")), notes);
}

TEST(FilesNotOurs, TemporaryNamesAreOursAloneAndFitAnyBulletinName) {
  struct Case {
    const char* name;
    std::string monoPath;
    std::string ansiPath;
  };
  const Case cases[] = {
      {"a SysOp's draft named like an old temporary", "display/B.BBS", "display/B.ANS"},
      {"the MONO bulletin named like the old temporary of the ANSI one", "display/.B.ANS.new", "display/B.ANS"},
      {"a bulletin name of 255 bytes", "display/" + std::string(255, 'B'), "display/B.ANS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    stageBbs(dir, 7);
    ASSERT_EQ(::mkdir(dir.file("display").c_str(), 0755), 0);
    writeFile(dir.file("display/.B.BBS.new"), "the SysOp's draft\r\n");
    writeFile(dir.file("arrivo.cfg"), configText("USERS.DAT", c.monoPath, c.ansiPath));
    const RunResult run = runCommand({ARRIVO_BINARY}, inDirectory(dir.path, "x"));
    EXPECT_EQ(run.status, exitedWith(0)) << run.err;
    EXPECT_EQ(readFile(dir.file("display/.B.BBS.new")), "the SysOp's draft\r\n");
    EXPECT_EQ(readFile(dir.file(c.monoPath)).substr(0, 9), " Test BBS");
    EXPECT_EQ(readFile(dir.file(c.ansiPath)).substr(0, 5), "\x1b[40m");
    for (const std::string& name : directoryNames(dir.file("display")))
      EXPECT_FALSE(isTemporaryName(name)) << name;
  }
}

// Nodes of one BBS, each with a directory of its own, share the display
// directory: one that is between naming its new bulletin and the rename does
// not stop the other, and the other takes nothing of its.
TEST(FilesNotOurs, TwoNodesThatShareADisplayDirectoryNeverDisturbEachOther) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.file("display").c_str(), 0755), 0);
  for (const char* node : {"node1", "node2"}) {
    ASSERT_EQ(::mkdir(dir.file(node).c_str(), 0755), 0);
    writeFile(dir.file(std::string(node) + "/USERS.DAT"), userFileBytes(newUsers(7)));
    writeFile(dir.file(std::string(node) + "/arrivo.cfg"),
              configText("USERS.DAT", "../display/B.BBS", "../display/B.ANS"));
  }
  HeldCall rename;
  StartedProcess first;
  startCommand(first, faultyCommand(rename.at("renameAt@B.BBS:1")), dir.file("node1"));
  ASSERT_TRUE(rename.reached(20));
  // The first node's new bulletin now has its temporary name.
  const RunResult second = runCommand({ARRIVO_BINARY}, inDirectory(dir.file("node2"), "x"));
  EXPECT_EQ(second.status, exitedWith(0)) << second.err;
  rename.release();
  const std::optional<ProcessStatus> status = waitForEnd(first, 20);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, exitedWith(0));
  EXPECT_EQ(listDirectory(dir.file("display")), "B.ANS B.BBS");
  EXPECT_EQ(readFile(dir.file("display/B.BBS")).substr(0, 9), " Test BBS");
}

TEST(FilesNotOurs, KernelInterfaceFileSystemsAreRefused) {
  const Refusal cases[] = {
      {"a MONO bulletin in /proc",
       [](const ScratchDir& d) { writeFile(d.file("arrivo.cfg"), configText("USERS.DAT", "/proc/self/comm", "bull.ans")); },
       "",
       "the MONO bulletin /proc/self/comm is on a kernel interface file system (proc), which holds no files of ours; "
       "nothing was changed"},
      {"an ANSI bulletin in /sys",
       [](const ScratchDir& d) {
         writeFile(d.file("arrivo.cfg"), configText("USERS.DAT", "bull.txt", "/sys/kernel/arrivo.ans"));
       },
       "",
       "the ANSI bulletin /sys/kernel/arrivo.ans is on a kernel interface file system (sysfs), which holds no files of "
       "ours; nothing was changed"},
  };
  for (const Refusal& c : cases) expectRefused(c);
}

// A file system that keeps no permission bits or owners (FAT, some network
// shares) makes every new file with bits of its own and refuses fchmod: the
// replacement goes on, and a warning is written only where bits that the old
// file had are lost.
TEST(FilesNotOurs, WithoutPermissionBitsTheRunGoesOnAndSaysWhatWasLost) {
  for (const char* error : {"ENOSYS", "EPERM", "EOPNOTSUPP"}) {
    SCOPED_TRACE(error);
    const std::string fat = std::string("openAt+tmpfile:1:mode:600:every;fchmod:1:fail:") + error + ":every";
    ScratchDir dir;
    stageBbs(dir, 7);
    ASSERT_EQ(::chmod(dir.file("bull.txt").c_str(), 0600), 0);  // what a new file gets anyway
    ASSERT_EQ(::chmod(dir.file("bull.ans").c_str(), 0644), 0);
    const RunResult run = runCommand(faultyCommand(fat), inDirectory(dir.path, "x"));
    EXPECT_EQ(run.status, exitedWith(0));
    EXPECT_EQ(run.err, "arrivo: warning: the ANSI bulletin bull.ans had the permissions 0644; the new one has 0600\n");
    EXPECT_EQ(readFile(dir.file("bull.txt")).substr(0, 9), " Test BBS");
    std::vector<std::string> setup = faultyCommand(fat);
    setup.push_back("SETUP");
    const RunResult answered = runCommand(setup, inDirectory(dir.path, kAnswers, 20));
    EXPECT_EQ(answered.status, exitedWith(0)) << answered.err;
  }
}

// The special bits (set-group-ID here) are part of what a bulletin had: a
// file system that cannot keep them has the warning say so.
TEST(FilesNotOurs, ASpecialBitThatIsLostIsSaid) {
  ScratchDir dir;
  stageBbs(dir, 7);
  ASSERT_EQ(::chmod(dir.file("bull.txt").c_str(), 02644), 0);
  ASSERT_EQ(::chmod(dir.file("bull.ans").c_str(), 0644), 0);
  const RunResult run = runCommand(faultyCommand("fchmod:1:fail:EPERM:every"), inDirectory(dir.path, "x"));
  EXPECT_EQ(run.status, exitedWith(0));
  EXPECT_EQ(run.err, "arrivo: warning: the MONO bulletin bull.txt had the permissions 2644; the new one has 0644\n");
}

// A new file is made with the bits it must have, so a file system that then
// refuses fchmod cannot leave it narrower: a first bulletin gets what any
// new file gets (0666 less the umask), and a later run copies that.
TEST(FilesNotOurs, AFailedFchmodNeverNarrowsANewBulletin) {
  ScratchDir dir;
  stageBbs(dir, 7);
  ::unlink(dir.file("bull.txt").c_str());
  ::unlink(dir.file("bull.ans").c_str());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const RunResult done = runScript("umask 022; exec " + faultyShellCommand("fchmod:1:fail:EPERM:every"),
                                     inDirectory(dir.path, "x"));
    EXPECT_EQ(done.status, exitedWith(0)) << done.err;
    EXPECT_EQ(done.err, "");
    for (const char* name : {"bull.txt", "bull.ans"}) {
      struct stat status {};
      ASSERT_EQ(::stat(dir.file(name).c_str(), &status), 0) << name;
      EXPECT_EQ(status.st_mode & 07777, 0644u) << name;
    }
  }
}

}  // namespace
}  // namespace arrivo::test
