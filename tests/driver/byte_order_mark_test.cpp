// arrivo.cfg saved by an editor that puts a UTF-8 byte-order mark before the
// text: the whole program runs as if the mark were not there, and says that
// it skipped it.
#include <gtest/gtest.h>

#include "support/bbs.h"
#include "support/process.h"
#include "support/scratch.h"

namespace arrivo::test {
namespace {

TEST(ByteOrderMark, SkippedWithAWarningAndKeptOutOfTheBulletins) {
  ScratchDir marked;
  stageBbs(marked, 3);
  writeFile(marked.file("arrivo.cfg"), "\xEF\xBB\xBF" + configText("USERS.DAT", "bull.txt", "bull.ans"));
  RunResult run = runCommand({ARRIVO_BINARY}, inDirectory(marked.path));
  EXPECT_EQ(run.status, exitedWith(0));
  EXPECT_EQ(run.err,
            "arrivo: warning: arrivo.cfg begins with the bytes EF BB BF (a UTF-8 byte-order mark); they were "
            "skipped\n");

  // Byte for byte the bulletins of the same file without the mark.
  ScratchDir plain;
  stageBbs(plain, 3);
  RunResult plainRun = runCommand({ARRIVO_BINARY}, inDirectory(plain.path));
  ASSERT_EQ(plainRun.status, exitedWith(0));
  EXPECT_EQ(plainRun.err, "");
  for (const char* bulletin : {"bull.txt", "bull.ans"}) {
    const std::string written = readFile(marked.file(bulletin));
    EXPECT_EQ(written, readFile(plain.file(bulletin))) << bulletin;
    EXPECT_NE(written.find("Test BBS"), std::string::npos) << bulletin;
  }
}

}  // namespace
}  // namespace arrivo::test
