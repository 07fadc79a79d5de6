#include "system/replace_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/child.h"
#include "support/scratch.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {
namespace {

using test::ChildOptions;
using test::fileExists;
using test::listDirectory;
using test::readFile;
using test::runInChild;
using test::ScratchDir;
using test::writeFile;

mode_t modeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) ADD_FAILURE() << "no " << path;
  return info.st_mode & 07777;
}

std::vector<std::string> replace(const std::string& path, std::string_view content,
                                 const std::vector<ProtectedFile>& protectedFiles = {}) {
  return replaceFileAtomically({path, "the bulletin " + path, protectedFiles, InPlace::allowedInAReadOnlyDirectory},
                               content);
}

std::string failureOf(const std::string& path, std::string_view content,
                      const std::vector<ProtectedFile>& protectedFiles = {}) {
  try {
    replace(path, content, protectedFiles);
  } catch (const Failure& failure) {
    return failure.reason;
  }
  return "";
}

TEST(ReplaceFile, NewFileGetsTheUsualModeLessTheUmask) {
  ScratchDir dir;
  mode_t old = ::umask(027);
  replace("new.txt", "fresh\r\n");
  ::umask(old);
  EXPECT_EQ(readFile("new.txt"), "fresh\r\n");
  EXPECT_EQ(modeOf("new.txt"), 0640u);
  EXPECT_EQ(listDirectory(dir.path), "new.txt");
}

TEST(ReplaceFile, ExistingFileKeepsItsPermissionBitsAndLosesEveryOldByte) {
  ScratchDir dir;
  writeFile("bull.txt", std::string(5000, 'o'));
  ASSERT_EQ(::chmod("bull.txt", 0604), 0);
  replace("bull.txt", "short");
  EXPECT_EQ(readFile("bull.txt"), "short");
  EXPECT_EQ(modeOf("bull.txt"), 0604u);
  EXPECT_EQ(listDirectory(dir.path), "bull.txt");
}

TEST(ReplaceFile, SymbolicLinkStaysAndTheFileItNamesIsReplaced) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir("display", 0755), 0);
  writeFile("display/bull.ans", "old");
  ASSERT_EQ(::symlink("display/bull.ans", "link.ans"), 0);
  // A link whose target is relative to the link's own directory.
  ASSERT_EQ(::mkdir("menus", 0755), 0);
  ASSERT_EQ(::symlink("../display/bull.ans", "menus/again.ans"), 0);

  replace("link.ans", "new");
  struct stat info {};
  ASSERT_EQ(::lstat("link.ans", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(readFile("display/bull.ans"), "new");

  replace("menus/again.ans", "newer");
  ASSERT_EQ(::lstat("menus/again.ans", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(readFile("display/bull.ans"), "newer");
  // The temporary file went beside the real target and is gone.
  EXPECT_EQ(listDirectory(dir.file("display")), "bull.ans");
  EXPECT_EQ(listDirectory(dir.file("menus")), "again.ans");
}

TEST(ReplaceFile, DanglingLinkCreatesTheFileItNames) {
  ScratchDir dir;
  ASSERT_EQ(::symlink("made.txt", "link.txt"), 0);
  replace("link.txt", "made");
  EXPECT_EQ(readFile("made.txt"), "made");
  struct stat info {};
  ASSERT_EQ(::lstat("link.txt", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(ReplaceFile, UnusableTargetsFailAndLeaveNothingBehind) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir("adir", 0755), 0);
  writeFile("adir/inside", "x");
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {"", "an empty name"},
      {"missing/bull.txt", "a directory that does not exist"},
      {"adir", "a directory"},
      {"adir/", "a name ending in a slash"},
      {"adir/inside/bull.txt", "a file used as a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(failureOf(c.path, "content"), "") << c.why;
  }
  EXPECT_EQ(listDirectory(dir.path), "adir");
  EXPECT_EQ(listDirectory(dir.file("adir")), "inside");
  EXPECT_EQ(readFile("adir/inside"), "x");
}

TEST(ReplaceFile, ProtectedFileIsRecognisedByIdentityNotByName) {
  ScratchDir dir;
  writeFile("USERS.DAT", "records");
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  ASSERT_EQ(::symlink("../USERS.DAT", "sub/link"), 0);
  ASSERT_EQ(::link("USERS.DAT", "hard"), 0);
  const std::vector<ProtectedFile> protectedPaths = {{"missing.cfg", "arrivo.cfg"},
                                                     {dir.file("USERS.DAT"), "the user file USERS.DAT"}};
  for (std::string path : {"USERS.DAT", "./USERS.DAT", "sub/../USERS.DAT", "sub/link", "hard"}) {
    EXPECT_EQ(failureOf(path, "bulletin", protectedPaths),
              "the bulletin " + path + " is the same file as the user file USERS.DAT");
  }
  EXPECT_EQ(readFile("USERS.DAT"), "records");
  EXPECT_EQ(listDirectory(dir.path), "USERS.DAT hard sub");
  // A protected path with no file yet protects its name in its directory,
  // and nothing else.
  EXPECT_EQ(failureOf("./missing.cfg", "bulletin", protectedPaths),
            "the bulletin ./missing.cfg is the same file as arrivo.cfg");
  EXPECT_FALSE(fileExists("missing.cfg"));
  replace("other.txt", "fine", protectedPaths);
  EXPECT_EQ(readFile("other.txt"), "fine");
}

// Root may write any file whatever its mode bits, so these run as an
// ordinary user in a child process.
TEST(ReplaceFile, ReadOnlyTargetFailsForAnOrdinaryUser) {
  ScratchDir dir;
  test::openToEveryone(dir.path);
  writeFile("bull.txt", "kept");
  ASSERT_EQ(::chmod("bull.txt", 0444), 0);
  auto result = runInChild({.unprivileged = true}, [] { replace("bull.txt", "new"); });
  EXPECT_EQ(result.outcome, "failure") << result.reason;
  EXPECT_EQ(readFile("bull.txt"), "kept");
  EXPECT_EQ(listDirectory(dir.path), "bull.txt");
}

TEST(ReplaceFile, WritableFileInAReadOnlyDirectoryIsWrittenInPlace) {
  ScratchDir dir;
  test::openToEveryone(dir.path);
  ASSERT_EQ(::mkdir("display", 0777), 0);
  writeFile("display/bull.txt", std::string(5000, 'o'));
  ASSERT_EQ(::chmod("display/bull.txt", 0666), 0);
  ASSERT_EQ(::chmod("display", 0555), 0);
  // The host's display directory: no new file may go there, but the
  // bulletin itself may be written.
  auto result = runInChild({.unprivileged = true}, [] { replace("display/bull.txt", "new"); });
  EXPECT_EQ(result.outcome, "ok") << result.reason;
  EXPECT_EQ(readFile("display/bull.txt"), "new");
  EXPECT_EQ(modeOf("display/bull.txt"), 0666u);
  EXPECT_EQ(listDirectory(dir.file("display")), "bull.txt");
  // A bulletin that is not there yet cannot be made there, and where the
  // caller wants the old file kept whole until the new one is complete (as
  // setup does with arrivo.cfg), nothing is written in place.
  result = runInChild({.unprivileged = true}, [] { replace("display/new.txt", "new"); });
  EXPECT_EQ(result.outcome, "failure") << result.reason;
  result = runInChild({.unprivileged = true}, [] { replaceFileAtomically({"display/bull.txt", "it", {}, InPlace::refused, false}, "newer"); });
  EXPECT_EQ(result.outcome, "failure") << result.reason;
  EXPECT_EQ(readFile("display/bull.txt"), "new");
  EXPECT_EQ(listDirectory(dir.file("display")), "bull.txt");
}

TEST(ReplaceFile, OnlyALeftoverOfOursWhoseRunHasEndedIsRemoved) {
  ScratchDir dir;
  writeFile("bull.txt", "old");
  writeFile("elsewhere.txt", "not ours");
  // A run that crashed between naming its new file and the rename.
  writeFile(".arrivo-tmp-4711-0", "a whole new bulletin of an earlier run");
  // A run of another node that is in that moment now: its lock is held.
  writeFile(".arrivo-tmp-4712-3", "another run's new bulletin");
  const int live = ::open(".arrivo-tmp-4712-3", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
  // Names a person chose, and a link that has our form but is no file of ours.
  writeFile(".bull.txt.new", "the SysOp's draft");
  writeFile(".arrivo-tmp-draft", "a name of almost our form");
  ASSERT_EQ(::symlink("elsewhere.txt", ".arrivo-tmp-4713-0"), 0);

  replace("bull.txt", "new");
  EXPECT_EQ(readFile("bull.txt"), "new");
  EXPECT_EQ(readFile("elsewhere.txt"), "not ours");
  EXPECT_EQ(listDirectory(dir.path),
            ".arrivo-tmp-4712-3 .arrivo-tmp-4713-0 .arrivo-tmp-draft .bull.txt.new bull.txt elsewhere.txt");
  ::close(live);
}

TEST(ReplaceFile, OrdinaryUserReplacesAWritableFile) {
  // The counterpart of the two above: the child really can write when the
  // bits allow it, so their failures are the bits' doing.
  ScratchDir dir;
  test::openToEveryone(dir.path);
  writeFile("bull.txt", "old");
  ASSERT_EQ(::chmod("bull.txt", 0666), 0);
  auto result = runInChild({.unprivileged = true}, [] { replace("bull.txt", "new"); });
  EXPECT_EQ(result.outcome, "ok") << result.reason;
  EXPECT_EQ(readFile("bull.txt"), "new");
  EXPECT_EQ(modeOf("bull.txt"), 0666u);
}

TEST(ReplaceFile, FullDiskMidWriteKeepsTheOldFileAndNoTemporary) {
  ScratchDir dir;
  const std::string old(3000, 'o');
  writeFile("bull.txt", old);
  // 4096 bytes fit, the rest of the 10000 do not: the write fails part way.
  auto result = runInChild({.fileSizeLimit = 4096}, [] { replace("bull.txt", std::string(10000, 'n')); });
  EXPECT_EQ(result.outcome, "failure") << result.reason;
  EXPECT_EQ(readFile("bull.txt"), old);
  EXPECT_EQ(listDirectory(dir.path), "bull.txt");
  // Within the limit the same child writes fine.
  result = runInChild({.fileSizeLimit = 4096}, [] { replace("bull.txt", std::string(4000, 'n')); });
  EXPECT_EQ(result.outcome, "ok") << result.reason;
  EXPECT_EQ(readFile("bull.txt"), std::string(4000, 'n'));
}

TEST(ReplaceFile, TwoReplacementsOfOnePathLeaveTheSecond) {
  ScratchDir dir;
  replace("both.txt", "first, and longer than the second");
  replace("both.txt", "second");
  EXPECT_EQ(readFile("both.txt"), "second");
  EXPECT_EQ(listDirectory(dir.path), "both.txt");
}

}  // namespace
}  // namespace arrivo
