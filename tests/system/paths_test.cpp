// A path as its directory and name, on a POSIX system: '/' alone
// separates, and no name is a drive ("C:" is a name like any other).
#include <string>

#include <gtest/gtest.h>

#include "system/file_io.h"

namespace arrivo {
namespace {

struct PathCase {
  const char* path;
  const char* directory;
  const char* name;
};

TEST(PosixPaths, SplitAtTheLastSlashAlone) {
  const PathCase cases[] = {
      {"USERS.DAT", ".", "USERS.DAT"},
      {"display/BULLET8.BBS", "display", "BULLET8.BBS"},
      {"/BULLET8.BBS", "/", "BULLET8.BBS"},
      {"/srv/bbs/display/BULLET8.BBS", "/srv/bbs/display", "BULLET8.BBS"},
      {"display\\BULLET8.BBS", ".", "display\\BULLET8.BBS"},
      {"C:BULLET8.BBS", ".", "C:BULLET8.BBS"},
      {"C:/BULLET8.BBS", "C:", "BULLET8.BBS"},
  };
  for (const PathCase& c : cases) {
    const SplitPath split = splitPath(c.path);
    EXPECT_EQ(split.directory, c.directory) << c.path;
    EXPECT_EQ(split.name, c.name) << c.path;
  }
}

TEST(PosixPaths, JoinedAgainWithOneSlash) {
  EXPECT_EQ(joinPath(".", "x"), "x");
  EXPECT_EQ(joinPath("/", "x"), "/x");
  EXPECT_EQ(joinPath("display", "x"), "display/x");
  EXPECT_EQ(joinPath("C:", "x"), "C:/x");  // a directory named "C:", no drive
  EXPECT_TRUE(isAbsolutePath("/x"));
  EXPECT_FALSE(isAbsolutePath("C:/x"));
  EXPECT_FALSE(isAbsolutePath("\\x"));
}

}  // namespace
}  // namespace arrivo
