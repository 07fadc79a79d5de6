// The rule for a call that the system cuts short or refuses for the moment:
// EINTR and EAGAIN are tried again; EAGAIN with nothing to wait on is tried
// again for a while, then given up with the call's own result; any other
// failure is the call's answer at once.
#include "support/fault_os.h"
#include "system/retry.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace arrivo {
namespace {

// A call that fails with error the given number of times, then succeeds.
struct RefusingCall {
  int error;
  int refusals;
  int made = 0;
  int operator()() {
    ++made;
    if (made > refusals) return 0;
    errno = error;
    return -1;
  }
};

TEST(Retrying, RefusalsForTheMomentAreTriedAgainOthersAreTheAnswer) {
  struct Case {
    const char* name;
    int error;
    int refusals;
    int result;
    int calls;  // made in all
  };
  const Case cases[] = {
      {"EINTR once", EINTR, 1, 0, 2},
      {"EINTR many times", EINTR, 500, 0, 501},
      {"EAGAIN once, with nothing to wait on", EAGAIN, 1, 0, 2},
      {"EAGAIN for a while, with nothing to wait on", EAGAIN, 20, 0, 21},
      {"EAGAIN past the last pause: given up", EAGAIN, kMostRetriesWithoutDescriptor + 5, -1,
       kMostRetriesWithoutDescriptor + 1},
      {"EIO", EIO, 1, -1, 1},
      {"ENOSPC", ENOSPC, 1, -1, 1},
  };
  // The pauses between tries are on the test's own clock.
  const test::OwnClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefusingCall call{c.error, c.refusals};
    errno = 0;
    EXPECT_EQ(retrying(-1, 0, [&] { return call(); }), c.result);
    EXPECT_EQ(call.made, c.calls);
    if (c.result == -1) {
      EXPECT_EQ(errno, c.error) << "the call's own errno is the answer";
    }
  }
}

}  // namespace
}  // namespace arrivo
