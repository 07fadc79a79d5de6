// A name that leads to another of the BBS's files, by a mistyped path, a link
// left behind or a hard link: the run fails on the error screen with the
// cause on stderr, and the file it would have destroyed is untouched. A work
// file never stands for the user file, arrivo.cfg or a bulletin; a bulletin
// never replaces the user file, arrivo.cfg or a work file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

#include "support/bbs.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

TEST(OneFileForAnother, TheRunFailsAndNothingIsTruncatedOrDeleted) {
  struct Case {
    const char* name;
    void (*stage)(const ScratchDir&);
    const char* cause;
    bool workFilesAppear;            // the run got as far as making them
    const char* replaced = nullptr;  // a bulletin finished before the failure
  };
  const Case cases[] = {
      {"the user file is named arrivo1.dat",
       [](const ScratchDir& d) {
         ::rename(d.file("USERS.DAT").c_str(), d.file("arrivo1.dat").c_str());
         writeFile(d.file("arrivo.cfg"), configText("arrivo1.dat", "bull.txt", "bull.ans"));
       },
       "the work file arrivo1.dat is the same file as the user file arrivo1.dat; nothing was changed", false},
      {"arrivo1.dat is a link to the user file",
       [](const ScratchDir& d) { ASSERT_EQ(::symlink("USERS.DAT", d.file("arrivo1.dat").c_str()), 0); },
       "the work file arrivo1.dat is a symbolic link; a work file must be a file of its own; nothing was changed",
       false},
      {"arrivo3.dat is a hard link of arrivo.cfg",
       [](const ScratchDir& d) { ASSERT_EQ(::link(d.file("arrivo.cfg").c_str(), d.file("arrivo3.dat").c_str()), 0); },
       "the work file arrivo3.dat has 2 names (hard links); a work file must be a file of its own; nothing was changed",
       false},
      {"arrivo2.dat is a link to the MONO bulletin",
       [](const ScratchDir& d) { ASSERT_EQ(::symlink("bull.txt", d.file("arrivo2.dat").c_str()), 0); },
       "the work file arrivo2.dat is a symbolic link; a work file must be a file of its own; nothing was changed",
       false},
      {"the MONO bulletin is the user file",
       [](const ScratchDir& d) { writeFile(d.file("arrivo.cfg"), configText("USERS.DAT", "USERS.DAT", "bull.ans")); },
       "the MONO bulletin USERS.DAT is the same file as the user file USERS.DAT; nothing was changed", false},
      {"the ANSI bulletin is arrivo.cfg",
       [](const ScratchDir& d) { writeFile(d.file("arrivo.cfg"), configText("USERS.DAT", "bull.txt", "./arrivo.cfg")); },
       "the ANSI bulletin ./arrivo.cfg is the same file as arrivo.cfg; nothing was changed", false},
      {"the MONO bulletin is a work file",
       [](const ScratchDir& d) { writeFile(d.file("arrivo.cfg"), configText("USERS.DAT", "arrivo3.dat", "bull.ans")); },
       "the work file arrivo3.dat is the same file as the MONO bulletin arrivo3.dat; nothing was changed", false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    stageBbs(dir, 7);
    c.stage(dir);
    std::map<std::string, std::string> before = directoryContents(dir.path);
    RunResult run = runCommand({ARRIVO_BINARY}, inDirectory(dir.path, "x"));
    EXPECT_EQ(run.status, exitedWith(1)) << c.name;
    EXPECT_NE(run.out.find("ERROR:"), std::string::npos) << c.name;
    EXPECT_EQ(run.err, "arrivo: " + std::string(c.cause) + "\n") << c.name;
    std::map<std::string, std::string> after = directoryContents(dir.path);
    if (c.workFilesAppear) {
      for (const char* name : {"arrivo1.dat", "arrivo2.dat", "arrivo3.dat"}) {
        if (before.count(name) == 0) after.erase(name);
      }
    }
    if (c.replaced != nullptr) {
      EXPECT_NE(after[c.replaced], before[c.replaced]) << c.name;
      after[c.replaced] = before[c.replaced];
    }
    EXPECT_EQ(after, before) << c.name;
  }
}

}  // namespace
}  // namespace arrivo::test
