#include "system/replace_file.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/child.h"
#include "support/fault_os.h"
#include "support/forked_test.h"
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
  return replaceFileAtomically({path, "the bulletin " + path, protectedFiles, InPlace::allowed},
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

// Words joined by single spaces, in the order listDirectory gives them.
std::string sortedWords(const std::string& words) {
  std::vector<std::string> all;
  std::size_t start = 0;
  while (start < words.size()) {
    const std::size_t end = std::min(words.find(' ', start), words.size());
    all.push_back(words.substr(start, end - start));
    start = end + 1;
  }
  std::sort(all.begin(), all.end());
  std::string joined;
  for (const std::string& word : all) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// A bulletin reached through links that lead to links, each relative to its
// own directory: the file at the end of the chain is replaced and every link
// stays as it was, up to the 40 links the system itself follows in a path;
// one more is refused before anything is written.
TEST(ReplaceFile, ChainOfLinksLeadsToTheFileAtItsEnd) {
  struct Chain {
    int links;
    const char* failure;  // nullptr: the file at the end is replaced
  };
  const Chain chains[] = {
      {2, nullptr},
      {3, nullptr},
      {40, nullptr},
      {41, "too many levels of symbolic links in the bulletin a/l41"},
  };
  for (const Chain& c : chains) {
    SCOPED_TRACE(std::to_string(c.links) + " links");
    ScratchDir dir;
    ASSERT_EQ(::mkdir("display", 0755), 0);
    ASSERT_EQ(::mkdir("a", 0755), 0);
    ASSERT_EQ(::mkdir("b", 0755), 0);
    writeFile("display/bull.ans", "old");
    // Link k lives in a (k odd) or b (k even) and names link k-1 in the
    // other one; link 1 names the bulletin.
    std::vector<std::pair<std::string, std::string>> links;
    for (int k = 1; k <= c.links; ++k) {
      const std::string at = std::string(k % 2 == 1 ? "a" : "b") + "/l" + std::to_string(k);
      const std::string target =
          k == 1 ? "../display/bull.ans" : std::string(k % 2 == 1 ? "../b" : "../a") + "/l" + std::to_string(k - 1);
      ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
      links.emplace_back(at, target);
    }
    const std::string first = links.back().first;
    const std::string reason = failureOf(first, "new");
    if (c.failure == nullptr) {
      EXPECT_EQ(reason, "");
      EXPECT_EQ(readFile("display/bull.ans"), "new");
    } else {
      EXPECT_EQ(reason, c.failure);
      EXPECT_EQ(readFile("display/bull.ans"), "old");
    }
    for (const auto& [at, target] : links) {
      char read[PATH_MAX];
      const ssize_t n = ::readlink(at.c_str(), read, sizeof read);
      ASSERT_GT(n, 0) << at << " is no longer a link";
      EXPECT_EQ(std::string(read, static_cast<std::size_t>(n)), target) << at;
    }
    // Nothing temporary anywhere on the way.
    EXPECT_EQ(listDirectory(dir.file("display")), "bull.ans");
    std::string expectedA;
    std::string expectedB;
    for (const auto& [at, target] : links) {
      std::string& names = at[0] == 'a' ? expectedA : expectedB;
      names += (names.empty() ? "" : " ") + at.substr(2);
    }
    EXPECT_EQ(listDirectory(dir.file("a")), sortedWords(expectedA));
    EXPECT_EQ(listDirectory(dir.file("b")), sortedWords(expectedB));
  }
}

// Each link is followed from its own directory, as the system does: a chain
// whose link texts, joined, would make a path longer than the system takes
// still leads to its file.
TEST(ReplaceFile, ALongChainOfRelativeLinksIsFollowedStepByStep) {
  ScratchDir dir;
  const std::string longName(200, 'd');
  ASSERT_EQ(::mkdir(longName.c_str(), 0755), 0);
  writeFile(longName + "/bull.ans", "old");
  // Link k names link k-1 through the long directory, "../" and all.
  std::string previous = "bull.ans";
  for (int k = 1; k <= 25; ++k) {
    const std::string name = "l" + std::to_string(k);
    const std::string target = "../" + longName + "/" + previous;
    ASSERT_EQ(::symlink(target.c_str(), (longName + "/" + name).c_str()), 0);
    previous = name;
  }
  EXPECT_EQ(failureOf(longName + "/" + previous, "new"), "");
  EXPECT_EQ(readFile(longName + "/bull.ans"), "new");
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
  // The same name in another directory is another file.
  ASSERT_EQ(::mkdir("other", 0755), 0);
  replace("other/missing.cfg", "fine", protectedPaths);
  EXPECT_EQ(readFile("other/missing.cfg"), "fine");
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

// Where the file system has no unnamed files, the new content is written
// under a name of ours from the start.
constexpr const char* kNoUnnamedFiles = "openAt+tmpfile:1:fail:EOPNOTSUPP:every";

// A leftover is a temporary of ours that a crash left; on a share no lock
// tells a dead writer from a live one on another machine, so only its age
// by the file system's clock says it is dead. Either way of writing the new
// file finds and removes the old ones, and only those.
TEST(ReplaceFile, OnlyALeftoverOfOursOlderThanAnHourIsRemoved) {
  for (const char* plan : {"", kNoUnnamedFiles}) {
    SCOPED_TRACE(*plan == 0 ? "unnamed new file" : "named new file");
    ScratchDir dir;
    writeFile("bull.txt", "old");
    writeFile("elsewhere.txt", "not ours");
    struct Name {
      const char* name;
      long long age;  // seconds
      bool removed;
    };
    const Name names[] = {
        // Crashes long ago, in the form of earlier versions and in ours.
        {".arrivo-tmp-4711-0", 7200, true},
        {".arrivo-tmp-4712-9c1d0e5fa2b37e64", 3700, true},
        // Another machine's writer, alive a moment ago, or within the hour.
        {".arrivo-tmp-4713-0123456789abcdef", 0, false},
        {".arrivo-tmp-4714-aaaa", 3500, false},
        // Names a person chose, of almost our form.
        {".bull.txt.new", 7200, false},
        {".arrivo-tmp-draft", 7200, false},
        {".arrivo-tmp-12-ABCD", 7200, false},
    };
    for (const Name& n : names) {
      writeFile(n.name, "a bulletin's content");
      test::makeOlder(n.name, n.age);
    }
    // A link and a directory that have our form are no files of ours.
    ASSERT_EQ(::symlink("elsewhere.txt", ".arrivo-tmp-4715-0"), 0);
    test::makeOlder(".arrivo-tmp-4715-0", 7200);
    ASSERT_EQ(::mkdir(".arrivo-tmp-4716-0", 0755), 0);
    test::makeOlder(".arrivo-tmp-4716-0", 7200);

    test::expectInChild([&] {
      test::planFaults(test::parseFaults(plan));
      replace("bull.txt", "new");
    });
    EXPECT_EQ(readFile("bull.txt"), "new");
    EXPECT_EQ(readFile("elsewhere.txt"), "not ours");
    for (const Name& n : names) {
      EXPECT_EQ(fileExists(n.name), !n.removed) << n.name;
      if (!n.removed) {
        EXPECT_EQ(readFile(n.name), "a bulletin's content") << n.name;
      }
    }
    EXPECT_EQ(listDirectory(dir.path),
              ".arrivo-tmp-12-ABCD .arrivo-tmp-4713-0123456789abcdef .arrivo-tmp-4714-aaaa .arrivo-tmp-4715-0 "
              ".arrivo-tmp-4716-0 .arrivo-tmp-draft .bull.txt.new bull.txt elsewhere.txt");
  }
}

// A temporary name that is already taken (by a stranger's file, or by a
// draw of random digits that met another) is never a failure: the next name
// is drawn, for the unnamed file's name and for a named file alike.
TEST(ReplaceFile, ATemporaryNameAlreadyTakenIsDrawnAgain) {
  for (const char* plan : {"linkAt:1:fail:EEXIST", "openAt+tmpfile:1:fail:EOPNOTSUPP:every;openAt+excl:1:fail:EEXIST"}) {
    SCOPED_TRACE(plan);
    ScratchDir dir;
    writeFile("bull.txt", "old");
    test::expectInChild([&] {
      test::planFaults(test::parseFaults(plan));
      EXPECT_EQ(failureOf("bull.txt", "new"), "");
    });
    EXPECT_EQ(readFile("bull.txt"), "new");
    EXPECT_EQ(listDirectory(dir.path), "bull.txt");
  }
}

TEST(ReplaceFile, WithoutUnnamedFilesAFailureRemovesTheNamedTemporary) {
  struct Case {
    const char* fault;
    const char* reason;
  };
  const Case cases[] = {
      {"write:1:fail:ENOSPC", "cannot write the bulletin bull.txt: No space left on device"},
      {"fsync:1:fail:EIO", "cannot write the bulletin bull.txt out to the disk: Input/output error"},
      // A file system that makes the file with bits of its own, then fails.
      {"openAt+creat:1:mode:600;fchmod:1:fail:EIO",
       "cannot set the permissions of the new file for the bulletin bull.txt: Input/output error"},
      {"renameAt:1:fail:EIO", "cannot replace the bulletin bull.txt: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ScratchDir dir;
    writeFile("bull.txt", "old");
    test::expectInChild([&] {
      test::planFaults(test::parseFaults(std::string(kNoUnnamedFiles) + ";" + c.fault));
      EXPECT_EQ(failureOf("bull.txt", "new"), c.reason);
      // The fault really was on the named path.
      EXPECT_GE(test::callCounts()[static_cast<std::size_t>(test::Call::openAt)], 2);
    });
    EXPECT_EQ(readFile("bull.txt"), "old");
    EXPECT_EQ(listDirectory(dir.path), "bull.txt");
  }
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
