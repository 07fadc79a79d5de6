/*
 * Runs both bulletin writers against real files in a scratch directory and reads back what they
 * left there. The fixture lays out a user file, configuration, work files and old bulletins; each
 * test then bends a path, a permission or a size limit before it calls the writers. Expected
 * contents come from monoBulletinText and ansiBulletinText, so a wrong layout does not show here,
 * only wrong writing. Several tests also compare the directory listing, which catches a leftover
 * temporary file as well as a lost one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bulletins/arrivals_builder.h"
#include "bulletins/bulletins.h"
#include "support/child.h"
#include "support/scratch.h"
#include "system/failure.h"

namespace arrivo {
namespace {

using test::arrivalsOf;
using test::listDirectory;
using test::numberedUsers;
using test::readFile;
using test::runInChild;
using test::ScratchDir;
using test::testConfig;
using test::writeFile;

// A scratch BBS directory with the host's user file, our configuration, the
// work files and yesterday's bulletins in place.
struct BulletinFiles : ::testing::Test {
  // The files below are named relatively and later listed under dir.path, so the scratch directory
  // has to be the current one before SetUp runs.
  ScratchDir dir;
  Config config = testConfig();
  ArrivalsList list = arrivalsOf(numberedUsers(7));
  // Seven users give little more than a thousand bytes of plain text. A writer that overwrote the
  // start without truncating would leave a visible tail of these 20000 letters.
  const std::string oldMono = "yesterday's plain bulletin, longer than any new one " + std::string(20000, 'm');
  const std::string oldAnsi = "yesterday's colour bulletin " + std::string(20000, 'a');

  void SetUp() override {
    writeFile("USERS.DAT", std::string(512, 'u'));
    writeFile("arrivo.cfg", "\"cfg\"\r\n");
    // Each work file holds its own name, so contents swapped between them would show.
    for (const char* name : {"arrivo1.dat", "arrivo2.dat", "arrivo3.dat"}) writeFile(name, std::string("\"") + name + "\"\r\n");
    writeFile(config.monoPath, oldMono);
    writeFile(config.ansiPath, oldAnsi);
  }

  // Both writers, each given path as its target, must refuse it.
  void expectBothRefuse(const std::string& path) const {
    // Only one path differs from the good configuration, so a refusal can come from nothing else.
    Config mono = config;
    mono.monoPath = path;
    EXPECT_THROW(writeMonoBulletin(mono, list, 7), Failure) << path;
    Config ansi = config;
    ansi.ansiPath = path;
    EXPECT_THROW(writeAnsiBulletin(ansi, list, 7), Failure) << path;
  }

  // The names stand in byte order, capitals first, as listDirectory gives them. A test that adds a
  // directory has to spell out its own list.
  std::string untouchedFiles() const {
    return "USERS.DAT arrivo.cfg arrivo1.dat arrivo2.dat arrivo3.dat bullet8.ans bullet8.bbs";
  }
};

TEST_F(BulletinFiles, BothBulletinsReplaceLongerOldOnesWhole) {
  writeMonoBulletin(config, list, 7);
  writeAnsiBulletin(config, list, 7);
  EXPECT_EQ(readFile(config.monoPath), monoBulletinText(config, list, 7));
  EXPECT_EQ(readFile(config.ansiPath), ansiBulletinText(config, list, 7));
  // Replacing must neither add a name nor lose one.
  EXPECT_EQ(listDirectory(dir.path), untouchedFiles());
}

TEST_F(BulletinFiles, MissingBulletinsAreCreated) {
  config.monoPath = "new.bbs";
  config.ansiPath = "new.ans";
  writeMonoBulletin(config, list, 7);
  writeAnsiBulletin(config, list, 7);
  EXPECT_EQ(readFile("new.bbs"), monoBulletinText(config, list, 7));
  EXPECT_EQ(readFile("new.ans"), ansiBulletinText(config, list, 7));
}

TEST_F(BulletinFiles, OnePathForBothEndsWithTheAnsiBulletin) {
  // The second writer must treat the first one's fresh output like an old bulletin. The file at
  // the former colour path stays, so the listing is unchanged.
  config.ansiPath = config.monoPath;
  writeMonoBulletin(config, list, 7);
  writeAnsiBulletin(config, list, 7);
  EXPECT_EQ(readFile(config.monoPath), ansiBulletinText(config, list, 7));
  EXPECT_EQ(listDirectory(dir.path), untouchedFiles());
}

TEST_F(BulletinFiles, BulletinNeverReplacesTheUserFileOrOurOwnFiles) {
  ASSERT_EQ(::mkdir("display", 0755), 0);
  // A relative link target is resolved from the link's own directory, hence the leading "../".
  ASSERT_EQ(::symlink("../USERS.DAT", "display/users-link"), 0);
  // The first five entries are one file spelled five ways, among them a symbolic link and an
  // absolute path. Comparing path strings would miss most of them.
  const std::string paths[] = {"USERS.DAT", "./USERS.DAT", "display/../USERS.DAT", "display/users-link",
                               dir.file("USERS.DAT"), "arrivo.cfg", "arrivo1.dat", "arrivo2.dat", "arrivo3.dat"};
  for (const auto& path : paths) expectBothRefuse(path);
  // A throw alone does not prove that the target was left alone: it could have been truncated
  // before the refusal.
  EXPECT_EQ(readFile("USERS.DAT"), std::string(512, 'u'));
  EXPECT_EQ(readFile("arrivo.cfg"), "\"cfg\"\r\n");
  EXPECT_EQ(readFile("arrivo2.dat"), "\"arrivo2.dat\"\r\n");
  EXPECT_EQ(readFile(config.monoPath), oldMono);
  EXPECT_EQ(readFile(config.ansiPath), oldAnsi);
  EXPECT_EQ(listDirectory(dir.path), "USERS.DAT arrivo.cfg arrivo1.dat arrivo2.dat arrivo3.dat bullet8.ans bullet8.bbs display");
}

TEST_F(BulletinFiles, UserFileElsewhereIsStillRecognised) {
  ASSERT_EQ(::mkdir("data", 0755), 0);
  writeFile("data/USERS.DAT", "records");
  // The protected file is the one the configuration names, not a fixed USERS.DAT in the current
  // directory.
  config.usersPath = "data/USERS.DAT";
  config.ansiPath = dir.file("data/./USERS.DAT");
  // The plain bulletin goes first and stays when the colour one is refused.
  writeMonoBulletin(config, list, 7);
  EXPECT_THROW(writeAnsiBulletin(config, list, 7), Failure);
  EXPECT_EQ(readFile("data/USERS.DAT"), "records");
  EXPECT_EQ(readFile(config.monoPath), monoBulletinText(config, list, 7));
}

TEST_F(BulletinFiles, UnwritablePathsFailAndKeepThePreviousBulletin) {
  ASSERT_EQ(::mkdir("adir", 0755), 0);
  // In turn: no name at all, a parent directory that does not exist, and a target that is itself a
  // directory.
  for (const std::string path : {"", "missing/bullet8.bbs", "adir"}) expectBothRefuse(path);
  EXPECT_EQ(readFile(config.monoPath), oldMono);
  EXPECT_EQ(readFile(config.ansiPath), oldAnsi);
  EXPECT_EQ(listDirectory(dir.path), "USERS.DAT adir arrivo.cfg arrivo1.dat arrivo2.dat arrivo3.dat bullet8.ans bullet8.bbs");
  EXPECT_EQ(listDirectory(dir.file("adir")), "");
}

TEST_F(BulletinFiles, WritableBulletinsInAReadOnlyDirectoryAreWrittenInPlace) {
  // Root writes through any permission bits; the child runs as an ordinary
  // user, for whom only the directory's bits stand in the way: the host's
  // display directory, with bulletins the SysOp's group may write.
  test::openToEveryone(dir.path);
  ASSERT_EQ(::mkdir("display", 0777), 0);
  config.monoPath = "display/bullet8.bbs";
  config.ansiPath = "display/bullet8.ans";
  // The bulletins must exist before the directory loses its write bits, because nobody but root
  // could create them afterwards.
  writeFile(config.monoPath, oldMono);
  writeFile(config.ansiPath, oldAnsi);
  // The mode is set by chmod since the umask may trim the mode a file is created with.
  ASSERT_EQ(::chmod(config.monoPath.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(config.ansiPath.c_str(), 0666), 0);
  // Without write permission on the directory no file can be created or renamed in it, so the
  // existing file has to be written itself.
  ASSERT_EQ(::chmod("display", 0555), 0);
  auto mono = runInChild({.unprivileged = true}, [&] { writeMonoBulletin(config, list, 7); });
  EXPECT_EQ(mono.outcome, "ok") << mono.reason;
  auto ansi = runInChild({.unprivileged = true}, [&] { writeAnsiBulletin(config, list, 7); });
  EXPECT_EQ(ansi.outcome, "ok") << ansi.reason;
  EXPECT_EQ(readFile(config.monoPath), monoBulletinText(config, list, 7));
  EXPECT_EQ(readFile(config.ansiPath), ansiBulletinText(config, list, 7));
  EXPECT_EQ(listDirectory(dir.file("display")), "bullet8.ans bullet8.bbs");
}

TEST_F(BulletinFiles, FullDiskWhileWritingKeepsThePreviousBulletin) {
  list = arrivalsOf(numberedUsers(125));
  // Guards the premise: a text that fitted under the limit would make the test meaningless. Colour
  // rows are longer than plain ones, so checking the plain text is enough.
  ASSERT_GT(monoBulletinText(config, list, 125).size(), 8192u);
  for (bool ansi : {false, true}) {
    // The limit applies in the child alone; the old bulletins, already larger than 8192 bytes,
    // were written by the parent.
    auto result = runInChild({.fileSizeLimit = 8192}, [&] {
      if (ansi) {
        writeAnsiBulletin(config, list, 125);
      } else {
        writeMonoBulletin(config, list, 125);
      }
    });
    EXPECT_EQ(result.outcome, "failure") << (ansi ? "ANSI " : "MONO ") << result.reason;
  }
  EXPECT_EQ(readFile(config.monoPath), oldMono);
  EXPECT_EQ(readFile(config.ansiPath), oldAnsi);
  EXPECT_EQ(listDirectory(dir.path), untouchedFiles());
}

}  // namespace
}  // namespace arrivo
