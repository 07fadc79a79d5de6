// Two nodes of one BBS, each in a directory of its own, write the same two
// bulletins in one shared display directory. For every call of node A that
// touches that directory, A is held there while node B runs to its end, and
// then let go: whatever the moment, both runs end well (B may have to wait
// for A's lock on a bulletin it writes in place), each bulletin is exactly
// one node's whole output, nothing temporary is left, and nothing in the
// display directory that is not a bulletin is touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <unistd.h>

#include "support/bbs.h"
#include "support/fault_os.h"
#include "support/faulty_program.h"
#include "support/held_call.h"
#include "support/network_share.h"
#include "support/process.h"
#include "support/scratch.h"

namespace arrivo::test {
namespace {

namespace fs = std::filesystem;

struct Scenario {
  const char* name;
  std::string plan;      // faults both nodes carry
  bool inPlace;          // the bulletins are written in place, under a lock
  bool network = false;  // each node reaches the display directory through a network share of its own
};

// The calls of a run, in order, as the test build writes them out.
struct TracedCall {
  std::string call;
  int flags;
  std::string target;
  int nth;  // of its kind
};

std::vector<TracedCall> readTrace(const std::string& path) {
  std::vector<TracedCall> calls;
  std::map<std::string, int> seen;
  for (const TraceLine& line : parseTrace(readFile(path))) {
    TracedCall call{line.call, line.flags, line.target, 0};
    call.nth = ++seen[call.call];
    calls.push_back(call);
  }
  return calls;
}

// A call on the display directory or a name in it: the display directory
// itself, a bulletin, a temporary, a new file that has no name yet.
bool touchesTheDisplay(const TracedCall& call) {
  const std::string& t = call.target;
  return t.find("display") != std::string::npos || t.find("machine") != std::string::npos || t == "B.BBS" || t == "B.ANS" || t.rfind(".arrivo-tmp-", 0) == 0 ||
         (call.call == "openAt" && t == "." && (call.flags & O_TMPFILE) == O_TMPFILE);
}

struct Output {
  std::string mono;
  std::string ansi;
};

// The shared display directory, reached by each node through a share of its
// own where the scenario asks.
struct Board : SharedDisplay {
  std::optional<NetworkShare> share;
  explicit Board(const Scenario& scenario) {
    if (scenario.network) share.emplace(*this);
  }
};

// What a node writes when it runs alone.
Output loneRun(const Scenario& scenario, bool nodeA) {
  Board board(scenario);
  EXPECT_TRUE(!board.share || board.share->mounted) << "the share cannot be mounted";
  const RunResult run = runCommand(faultyCommand(scenario.plan), inDirectory(board.nodes[nodeA ? 0 : 1]));
  EXPECT_EQ(run.status, exitedWith(0)) << run.err;
  return {readFile(board.display + "/B.BBS"), readFile(board.display + "/B.ANS")};
}

std::string withPlan(const std::string& plan, const std::string& more) { return plan.empty() ? more : plan + ";" + more; }

class Interleaving : public testing::TestWithParam<Scenario> {};

TEST_P(Interleaving, EveryMomentOfOneNodeBesideAWholeRunOfTheOther) {
  const Scenario& scenario = GetParam();
  if (scenario.network && !whyNoNetworkShare().empty()) GTEST_SKIP() << whyNoNetworkShare();
  const Output a = loneRun(scenario, true);
  const Output b = loneRun(scenario, false);
  ASSERT_NE(a.mono, b.mono) << "the two nodes must write bulletins of their own";

  // Traced as the held runs are started: the screen and stderr go to files,
  // so that every call comes as it will then.
  std::vector<TracedCall> calls;
  {
    Board board(scenario);
    const std::string trace = board.root.file("trace");
    StartedProcess traced;
    startCommand(traced, {"env", "ARRIVO_TEST_TRACE=" + trace, "ARRIVO_TEST_FAULTS=" + scenario.plan, ARRIVO_FAULTY_BINARY},
                 board.nodes[0], board.nodes[0]);
    const std::optional<ProcessStatus> end = waitForEnd(traced, 60);
    ASSERT_TRUE(end.has_value());
    ASSERT_EQ(*end, exitedWith(0)) << readFile(board.nodes[0] + "/stderr");
    for (const TracedCall& call : readTrace(trace)) {
      if (touchesTheDisplay(call)) calls.push_back(call);
    }
  }
  ASSERT_GT(calls.size(), 10u) << "node A's calls on the display directory were not traced";

  int waited = 0;
  for (const TracedCall& call : calls) {
    const std::string at = call.call + ":" + std::to_string(call.nth);
    SCOPED_TRACE("node A held at " + at + " (" + call.target + ")");
    Board board(scenario);
    HeldCall holdA;
    HeldCall waitingB;  // B's second try for a bulletin's lock: it found A's
    StartedProcess nodeA;
    startCommand(nodeA, faultyCommand(withPlan(scenario.plan, holdA.at(at))), board.nodes[0], board.nodes[0]);
    // A key for the error screen of a run that fails: it ends at once.
    ASSERT_EQ(::write(nodeA.stdinWriter, "x", 1), 1);
    ASSERT_TRUE(holdA.reached(30)) << "node A never came to the call: " << readFile(board.nodes[0] + "/stderr");
    StartedProcess nodeB;
    startCommand(nodeB, faultyCommand(withPlan(scenario.plan, waitingB.at("flock@B.BBS:2") + ";" +
                                                                  waitingB.at("flock@B.ANS:2"))),
                 board.nodes[1], board.nodes[1]);
    ASSERT_EQ(::write(nodeB.stdinWriter, "x", 1), 1);
    ASSERT_TRUE(waitUntil([&] { return waitingB.reached(0) || waitForEnd(nodeB, 0).has_value(); }, 60))
        << "node B neither ended nor waited for node A";
    const bool bWaits = waitingB.reached(0) && !nodeB.status;
    holdA.release();
    const std::optional<ProcessStatus> endA = waitForEnd(nodeA, 60);
    if (bWaits) {
      ++waited;
      waitingB.release();
    }
    const std::optional<ProcessStatus> endB = waitForEnd(nodeB, 60);
    ASSERT_TRUE(endA && endB);
    EXPECT_EQ(*endA, exitedWith(0)) << readFile(board.nodes[0] + "/stderr");
    EXPECT_EQ(*endB, exitedWith(0)) << readFile(board.nodes[1] + "/stderr");
    const std::string mono = readFile(board.display + "/B.BBS");
    const std::string ansi = readFile(board.display + "/B.ANS");
    EXPECT_TRUE(mono == a.mono || mono == b.mono) << "a MONO bulletin of neither node, " << mono.size() << " bytes";
    EXPECT_TRUE(ansi == a.ansi || ansi == b.ansi) << "an ANSI bulletin of neither node, " << ansi.size() << " bytes";
    // On the share, a file open when it is renamed over would be kept under a
    // hidden name of the share's.
    EXPECT_EQ(listDirectory(board.display), "B.ANS B.BBS HOST.BBS");
    EXPECT_EQ(readFile(board.display + "/HOST.BBS"), kHostScreen);
    for (const std::string& node : board.nodes)
      EXPECT_EQ(listDirectory(node), "USERS.DAT arrivo.cfg stderr stdout") << node;
    // One moment that fails says what is wrong; the rest would say it again.
    if (testing::Test::HasFailure()) return;
  }
  // In place, a node held while it holds a bulletin's lock makes the other
  // wait: the sweep met that moment.
  if (scenario.inPlace) {
    EXPECT_GT(waited, 0);
  } else {
    EXPECT_EQ(waited, 0);
  }
  std::printf("%s: %zu moments of node A, %d of them with node B waiting\n", scenario.name, calls.size(), waited);
}

const Scenario kScenarios[] = {
    {"two nodes", "", false},
    {"two nodes that write in place", "openAt+tmpfile:1:fail:EACCES:every", true},
    {"two nodes without unnamed files", "openAt+tmpfile:1:fail:EOPNOTSUPP:every", false},
    // Containers of their own: each run is process 1 there.
    {"two nodes with the same process number and no unnamed files",
     "getpid:1:pid:1:every;openAt+tmpfile:1:fail:EOPNOTSUPP:every", false},
    // Two machines that mount one display directory over the network: no
    // lock of one is seen by the other, and the share has no unnamed files.
    {"two machines on a network share", "", false, true},
    {"two machines on a network share, each run process 1 of a container", "getpid:1:pid:1:every", false, true},
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

std::string scenarioName(const testing::TestParamInfo<Scenario>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Nodes, Interleaving, testing::ValuesIn(kScenarios), scenarioName);

}  // namespace
}  // namespace arrivo::test
