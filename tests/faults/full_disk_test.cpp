// A full disk, made with a file-size limit (ulimit -f), with SIGXFSZ ignored
// by the caller and not: the error screen, exit status 1, the cause on
// stderr, the previous files byte for byte and nothing temporary left.
#include <gtest/gtest.h>

#include "support/bbs.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

const char* const kTraps[] = {"trap '' XFSZ; ", ""};

TEST(FullDisk, WorkFileWriteFails) {
  for (const char* trap : kTraps) {
    ScratchDir dir;
    stageBbs(dir, 300);  // 300 names: about 10 KB in arrivo1.dat
    RunResult run = runScript(std::string(trap) + "ulimit -f 4; exec \"$ARRIVO\"", inDirectory(dir.path, "x"));
    EXPECT_EQ(run.status, exitedWith(1)) << trap;
    EXPECT_NE(run.out.find("ERROR:"), std::string::npos);
    EXPECT_EQ(run.err, "arrivo: cannot write the work file arrivo1.dat: File too large\n");
    expectOldBulletins(dir);
  }
}

TEST(FullDisk, BulletinWriteFailsAndKeepsTheOldOneAndTheWorkFiles) {
  for (const char* trap : kTraps) {
    ScratchDir dir;
    stageBbs(dir, 125);  // work files under 5 KB each, the MONO bulletin over 9 KB
    RunResult run = runScript(std::string(trap) + "ulimit -f 8; exec \"$ARRIVO\"", inDirectory(dir.path, "x"));
    EXPECT_EQ(run.status, exitedWith(1)) << trap;
    EXPECT_EQ(run.err, "arrivo: cannot write the MONO bulletin bull.txt: File too large\n");
    expectOldBulletins(dir);
    EXPECT_TRUE(fileExists(dir.file("arrivo1.dat")));
    EXPECT_TRUE(fileExists(dir.file("arrivo3.dat")));
  }
}

TEST(FullDisk, SetupKeepsTheOldConfiguration) {
  for (const char* trap : kTraps) {
    ScratchDir dir;
    writeFile(dir.file("arrivo.cfg"), kOldConfig);
    RunResult run = runScript(std::string(trap) + "ulimit -f 0; exec \"$ARRIVO\" SETUP",
                              inDirectory(dir.path, "My BBS\nSysop\nUSERS.DAT\nbull.txt\nbull.ans\n04/01/94\nR\nx"));
    EXPECT_EQ(run.status, exitedWith(1)) << trap;
    EXPECT_EQ(run.err, "arrivo: cannot write arrivo.cfg: File too large\n");
    EXPECT_EQ(readFile(dir.file("arrivo.cfg")), kOldConfig);
    EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace arrivo::test
