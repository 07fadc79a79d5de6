// Runs started together in one directory, as nightly events on several nodes
// do, while the host changes its user file between starts: each run waits
// its turn, each succeeds, and the bulletins are always those of one whole
// run, never a mix.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

#include "support/bbs.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

// Two user files of the same length with different new users.
std::vector<TestUser> usersOfDay(int day) {
  return numberedTestUsers(
      32767, [day](int k) { return (k + day) % 3 == 0 ? "05/0" + std::to_string(day) + "/94" : "03/31/94"; });
}

TEST(OverlappingRuns, EachWaitsItsTurnAndTheBulletinsComeFromOneWholeRun) {
  const int kDays = 2;
  std::vector<std::string> monos;
  std::vector<std::string> ansis;
  for (int day = 1; day <= kDays; ++day) {
    ScratchDir lone;
    stageBbs(lone, usersOfDay(day));
    ASSERT_EQ(runCommand({ARRIVO_BINARY}, inDirectory(lone.path)).status, exitedWith(0));
    monos.push_back(readFile(lone.file("bull.txt")));
    ansis.push_back(readFile(lone.file("bull.ans")));
  }
  for (int round = 0; round < 3; ++round) {
    ScratchDir dir;
    stageBbs(dir, usersOfDay(1));
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    for (int day = 1; day <= kDays; ++day) writeFile(dir.file("USERS." + std::to_string(day)), userFileBytes(usersOfDay(day)));
    std::vector<std::unique_ptr<StartedProcess>> runs;
    for (int n = 0; n < 8; ++n) {
      runs.push_back(std::make_unique<StartedProcess>());
      ASSERT_EQ(::mkdir(dir.file("out/" + std::to_string(n)).c_str(), 0755), 0);
      startCommand(*runs.back(), {ARRIVO_BINARY}, dir.path, dir.file("out/" + std::to_string(n)));
      // The host puts a new user file in place, in one step, between the
      // starts.
      ASSERT_EQ(::link(dir.file("USERS." + std::to_string(n % kDays + 1)).c_str(), dir.file("USERS.new").c_str()), 0);
      ASSERT_EQ(std::rename(dir.file("USERS.new").c_str(), dir.file("USERS.DAT").c_str()), 0);
    }
    for (std::size_t n = 0; n < runs.size(); ++n) {
      EXPECT_EQ(waitForEnd(*runs[n], 60), exitedWith(0)) << "run " << n << ": "
                                                         << readFile(dir.file("out/" + std::to_string(n) + "/stderr"));
    }
    const std::string mono = readFile(dir.file("bull.txt"));
    const std::string ansi = readFile(dir.file("bull.ans"));
    bool whole = false;
    for (int day = 0; day < kDays; ++day) whole = whole || (mono == monos[day] && ansi == ansis[day]);
    EXPECT_TRUE(whole) << "round " << round << ": the bulletins match no lone run";
    EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
    for (const char* name : {"arrivo1.dat", "arrivo2.dat", "arrivo3.dat"}) EXPECT_FALSE(fileExists(dir.file(name)));
  }
}

}  // namespace
}  // namespace arrivo::test
