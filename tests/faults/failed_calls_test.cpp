// Calls that no real fault can make fail on a test machine, made to fail by
// the test build of the program: a bulletin that cannot be synced, work files
// that cannot be deleted, no /proc to name an unnamed file, permission bits
// that cannot be set, a file system without unnamed files, memory that runs
// out amid the run (where the program's reserve must carry the failure to
// its end: the error screen and the cause). Each run ends
// with the status and the one cause it must, and leaves each bulletin either
// as it was or as a run without the fault writes it.
#include <gtest/gtest.h>

#include "support/bbs.h"
#include "support/faulty_program.h"
#include "support/memory_limit.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

constexpr int kUsers = 7;

// The bulletins of a run without faults, on the same BBS.
struct CleanRun {
  std::string mono;
  std::string ansi;
};

CleanRun cleanRun() {
  ScratchDir dir;
  stageBbs(dir, kUsers);
  const RunResult run = runCommand({ARRIVO_BINARY}, inDirectory(dir.path));
  EXPECT_EQ(run.status, exitedWith(0)) << run.err;
  return {readFile(dir.file("bull.txt")), readFile(dir.file("bull.ans"))};
}

enum class Bulletin { old, fresh };

TEST(FailedCalls, EachRunEndsAsItMustAndEachBulletinIsOldOrNew) {
  struct Case {
    const char* name;
    const char* faults;
    int status;
    const char* err;
    Bulletin mono;
    Bulletin ansi;
    const char* names;  // what the directory holds afterwards
    void (*stage)(const ScratchDir&) = nullptr;
    bool limitsMemory = false;
  };
  const char* const withWorkFiles = "USERS.DAT arrivo.cfg arrivo1.dat arrivo2.dat arrivo3.dat bull.ans bull.txt";
  const Case cases[] = {
      {"the MONO bulletin's data cannot be written out before its rename", "fsync:1:fail:EIO", 1,
       "arrivo: cannot write the MONO bulletin bull.txt out to the disk: Input/output error\n", Bulletin::old,
       Bulletin::old, withWorkFiles},
      {"the ANSI bulletin's data cannot be written out before its rename", "fsync:2:fail:EIO", 1,
       "arrivo: cannot write the ANSI bulletin bull.ans out to the disk: Input/output error\n", Bulletin::fresh,
       Bulletin::old, withWorkFiles},
      {"a work file cannot be deleted", "unlinkAt@arrivo2.dat:1:fail:EIO", 1,
       "arrivo: cannot delete the work file arrivo2.dat: Input/output error\n", Bulletin::fresh, Bulletin::fresh,
       "USERS.DAT arrivo.cfg arrivo2.dat arrivo3.dat bull.ans bull.txt"},
      {"the permission bits of the new file cannot be set where the file system gave it others",
       "openAt+tmpfile:1:mode:600;fchmod:1:fail:EIO", 1,
       "arrivo: cannot set the permissions of the new file for the MONO bulletin bull.txt: Input/output error\n",
       Bulletin::old, Bulletin::old, withWorkFiles},
      {"no /proc: an unnamed file cannot be given a name", "linkAt:1:fail:ENOENT:every", 0, "", Bulletin::fresh,
       Bulletin::fresh, "USERS.DAT arrivo.cfg bull.ans bull.txt"},
      {"a file system without unnamed files, with an old leftover of ours and a name of almost our form",
       "openAt+tmpfile:1:fail:EOPNOTSUPP:every", 0, "", Bulletin::fresh, Bulletin::fresh,
       ".arrivo-tmp-draft USERS.DAT arrivo.cfg bull.ans bull.txt",
       [](const ScratchDir& d) {
         writeFile(d.file(".arrivo-tmp-4711-0"), "a new bulletin of a run that crashed");
         writeFile(d.file(".arrivo-tmp-draft"), "not ours");
         ageTemporaries(d.path);
       }},
      // Early, where the failure's unwinding frees next to nothing.
      {"no memory left as arrivo.cfg is read", "openAt@arrivo.cfg:1:exhaust", 1,
       "arrivo: out of memory while reading arrivo.cfg\n", Bulletin::old, Bulletin::old,
       "USERS.DAT arrivo.cfg bull.ans bull.txt", nullptr, true},
  };
  const CleanRun clean = cleanRun();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " (" + c.faults + ")");
    if (c.limitsMemory && !kMemoryLimitsHold) continue;
    ScratchDir dir;
    stageBbs(dir, kUsers);
    if (c.stage != nullptr) c.stage(dir);
    const RunResult run = runCommand(faultyCommand(c.faults), inDirectory(dir.path, "x"));
    EXPECT_EQ(run.status, exitedWith(c.status));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out.find("ERROR:") != std::string::npos, c.status != 0) << "the error screen for a failure only";
    EXPECT_EQ(readFile(dir.file("bull.txt")), c.mono == Bulletin::old ? kOldMono : clean.mono);
    EXPECT_EQ(readFile(dir.file("bull.ans")), c.ansi == Bulletin::old ? kOldAnsi : clean.ansi);
    EXPECT_EQ(listDirectory(dir.path), c.names);
    EXPECT_EQ(readFile(dir.file("arrivo.cfg")), configText("USERS.DAT", "bull.txt", "bull.ans"));
  }
}

}  // namespace
}  // namespace arrivo::test
