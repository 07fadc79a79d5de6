// A run killed outright (SIGKILL, a crash, a power cut) at any moment leaves
// each bulletin whole, the old one or the new one, and nothing temporary that
// outlasts the next run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include "support/bbs.h"
#include "support/clock.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

TEST(KilledOutright, AtRandomMomentsEachBulletinIsWholeAndTheNextRunTidiesUp) {
  // What a lone run writes for this BBS, and how long it takes here.
  std::string newMono;
  std::string newAnsi;
  double runSeconds = 0;
  {
    ScratchDir lone;
    stageBbs(lone, 32767);
    const auto start = Clock::now();
    ASSERT_EQ(runCommand({ARRIVO_BINARY}, inDirectory(lone.path)).status, exitedWith(0));
    runSeconds = secondsSince(start);
    newMono = readFile(lone.file("bull.txt"));
    newAnsi = readFile(lone.file("bull.ans"));
  }
  ScratchDir dir;
  stageBbs(dir, 32767);
  std::mt19937 random(20261223);
  std::uniform_real_distribution<double> moment(0, runSeconds * 1.2);
  int killed = 0;
  for (int attempt = 0; attempt < 60; ++attempt) {
    StartedProcess run;
    startCommand(run, {ARRIVO_BINARY}, dir.path);
    std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
    ::kill(run.pid, SIGKILL);
    const std::optional<ProcessStatus> status = waitForEnd(run, 10);
    ASSERT_TRUE(status.has_value());
    if (*status == killedBy(SIGKILL)) ++killed;
    const std::string mono = readFile(dir.file("bull.txt"));
    const std::string ansi = readFile(dir.file("bull.ans"));
    EXPECT_TRUE(mono == kOldMono || mono == newMono) << "a torn MONO bulletin of " << mono.size() << " bytes";
    EXPECT_TRUE(ansi == kOldAnsi || ansi == newAnsi) << "a torn ANSI bulletin of " << ansi.size() << " bytes";
  }
  EXPECT_GT(killed, 30) << "the kills came too late to test anything";
  ASSERT_EQ(runCommand({ARRIVO_BINARY}, inDirectory(dir.path)).status, exitedWith(0));
  EXPECT_EQ(readFile(dir.file("bull.txt")), newMono);
  EXPECT_EQ(readFile(dir.file("bull.ans")), newAnsi);
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

}  // namespace
}  // namespace arrivo::test
