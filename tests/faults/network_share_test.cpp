// Two machines that mount one display directory over a network share (two
// sshfs mounts of it stand for them), their nightly runs started at the same
// moment, round after round: every run ends well, each bulletin is one
// machine's whole output, and nothing is left beside them. The moments that
// matter are each met on purpose by tests/sweep/interleaving_test.cpp; these
// rounds are the plain use, on a share, of both at once.
#include <gtest/gtest.h>

#include <memory>

#include "support/bbs.h"
#include "support/network_share.h"
#include "support/process.h"

namespace arrivo::test {
namespace {

TEST(NetworkShare, TwoMachinesAtOnceRoundAfterRoundLoseNothing) {
  if (const std::string why = whyNoNetworkShare(); !why.empty()) GTEST_SKIP() << why;
  // What each machine writes alone.
  std::vector<std::string> monos;
  std::vector<std::string> ansis;
  for (int machine = 0; machine < 2; ++machine) {
    SharedDisplay board;
    NetworkShare share(board);
    ASSERT_TRUE(share.mounted);
    ASSERT_EQ(runCommand({ARRIVO_BINARY}, inDirectory(board.nodes[machine])).status, exitedWith(0));
    monos.push_back(readFile(board.display + "/B.BBS"));
    ansis.push_back(readFile(board.display + "/B.ANS"));
  }
  SharedDisplay board;
  NetworkShare share(board);
  ASSERT_TRUE(share.mounted);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<StartedProcess>> runs;
    for (const std::string& node : board.nodes) {
      runs.push_back(std::make_unique<StartedProcess>());
      startCommand(*runs.back(), {ARRIVO_BINARY}, node, node);
    }
    for (std::size_t machine = 0; machine < runs.size(); ++machine) {
      EXPECT_EQ(waitForEnd(*runs[machine], 60), exitedWith(0)) << readFile(board.nodes[machine] + "/stderr");
    }
    const std::string mono = readFile(board.display + "/B.BBS");
    const std::string ansi = readFile(board.display + "/B.ANS");
    EXPECT_TRUE(mono == monos[0] || mono == monos[1]) << "a MONO bulletin of neither machine";
    EXPECT_TRUE(ansi == ansis[0] || ansi == ansis[1]) << "an ANSI bulletin of neither machine";
    EXPECT_EQ(listDirectory(board.display), "B.ANS B.BBS HOST.BBS");
  }
}

}  // namespace
}  // namespace arrivo::test
