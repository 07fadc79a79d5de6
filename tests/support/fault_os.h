// The test build's operating system: every call goes to the real system,
// unless a plan says that this call is to fail, be cut short, end the
// process, or wait until the test lets it go on. Test programs and the test
// build of the program (arrivo_faulty) are linked with it in place of the
// real binding, so a test can make any call of the program fail where no
// real fault could be staged: an fsync, a rename, a close, an fchmod.
//
// A plan is set in-process with planFaults, or for a whole program by the
// environment variable ARRIVO_TEST_FAULTS, read at the first call: faults
// separated by ";", each "call[@suffix][^prefix|!prefix][+flags]:n:action[:argument][:every]":
//   call     a method of Os: openAt, write, fsync, renameAt, ...
//   suffix   only calls on a path or descriptor whose name ends so
//   prefix   only calls whose name begins so (^), or does not (!): the
//            screen's calls, /dev/pts/..., counted apart from the others
//   flags    only opens whose flags hold these (tmpfile, creat, excl, path,
//            directory, wronly, ...; joined by +)
//   n        the n-th such call, from 1
//   action   fail:ERRNO (EIO, ENOSPC, ...), half, one (a transfer cut to half
//            or to one byte), crash (SIGKILL at once, no clean-up),
//            hold:MARKER (MARKER is created, and the call goes on once the
//            test removes it; a signal meanwhile makes it fail with EINTR),
//            wait:MARKER (the same, but a signal meanwhile is only recorded,
//            and the call is made as if none had come),
//            raise:SIGNAL (SIGTERM, SIGHUP...: the signal is raised and its
//            handler has run just before the call, which then goes on: a
//            signal that lands after the last look at the signals),
//            exhaust (the memory the process may still take is used up, and
//            the call goes on: from then on only memory given back can be
//            had again), or one that changes what the system says: mode:OCTAL (an open
//            makes its file with these bits, as a file system that keeps
//            bits of its own does), pid:N (getpid says N, as in a container
//            of its own), inode:N (fstat or statAt says the file's inode is
//            N, as a number freed by another file and given out again),
//            at:SECONDS (clockGetTime says it is that many seconds since
//            1970, so that a test chooses today's date)
//   every    the n-th and every later such call
// ARRIVO_TEST_TRACE names a file to which every call of the program is
// written as it is made, one line each: "call<TAB>open flags<TAB>target"
// (for a ppoll, its time limit in milliseconds in place of the flags, -1 for
// none). ARRIVO_TEST_CLOCK=own runs the program on the test's own clock
// (runOnOwnClock below).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/os_calls.h"

namespace arrivo::test {

// Every call of os_calls.h, in its order.
enum class Call {
#define ARRIVO_KIND(forwarding, result, name, parameters, arguments, subject, sweep) name,
  ARRIVO_OS_CALLS(ARRIVO_KIND)
#undef ARRIVO_KIND
};
#define ARRIVO_ONE(forwarding, result, name, parameters, arguments, subject, sweep) +1
inline constexpr std::size_t kCallKinds = 0 ARRIVO_OS_CALLS(ARRIVO_ONE);
#undef ARRIVO_ONE
const char* callName(Call call);
std::optional<Call> callNamed(std::string_view name);

enum class Action { fail, half, one, crash, hold, raise, exhaust, mode, pid, inode, at };

struct Fault {
  Call call = Call::write;
  int nth = 1;
  Action action = Action::fail;
  int error = 0;          // for fail
  int signal = 0;         // for raise
  std::string marker;     // for hold
  bool throughSignals = false;  // for hold: a wait, which a signal does not end
  long long value = 0;    // for mode, pid, inode and at
  std::string onSuffix;   // only calls whose path or descriptor's name ends so
  std::string onPrefix;   // only calls whose name begins so, or with notOnPrefix does not
  bool notOnPrefix = false;
  int withFlags = 0;      // only opens whose flags hold all of these
  bool every = false;
};

// One call as it was made: its kind, the path or the descriptor's name, the
// open flags (for a close, the descriptor's, with kWrittenTo when anything
// was written to it), and how a plan changed it ("" when it did not).
inline constexpr int kWrittenTo = 1 << 30;
struct CallRecord {
  Call call;
  std::string target;
  int flags = 0;
  std::string fault;
};

// Parses one fault, or a plan of faults joined by ";", in the form above.
std::vector<Fault> parseFaults(std::string_view text);
std::string describe(const Fault& fault);
const char* errorName(int error);
std::optional<int> errorNamed(std::string_view name);

// The test's own steady clock: from now on the program's steady clock
// (CLOCK_MONOTONIC) is this one, which moves only when the program waits
// with a time limit and nothing is ready, by the whole limit at once, or
// when the test moves it. A pause or a lock's patience then takes no time.
void runOnOwnClock();
void runOnRealClock();
std::chrono::nanoseconds ownClockTime();
void moveOwnClock(std::chrono::nanoseconds by);
// The own clock for as long as it lives, in a test process.
struct OwnClock {
  OwnClock() { runOnOwnClock(); }
  ~OwnClock() { runOnRealClock(); }
  OwnClock(const OwnClock&) = delete;
  OwnClock& operator=(const OwnClock&) = delete;
};

// Replaces the plan, and counts calls anew from 0.
void planFaults(std::vector<Fault> faults);
void clearFaults();
// How many calls of each kind were made since the plan was set.
std::array<int, kCallKinds> callCounts();
// How many calls each fault of the plan has matched so far, in its order: a
// fault whose n is above its count was never reached.
std::vector<int> faultMatchCounts();

// Every call from now on is kept in the trace (with names looked up, which
// costs a little), and a rename of a file whose data was written but not
// synced is noted as a violation.
void startTrace();
std::vector<CallRecord> takeTrace();
std::vector<std::string> takeDurabilityViolations();

// One line of a trace file, as ARRIVO_TEST_TRACE has the program write it
// ("call<TAB>flags<TAB>target"; a column after the target, as the fault
// sweep writes its own, is passed over). The call's name as it stands:
// a file may hold lines of other kinds.
struct TraceLine {
  std::string call;
  int flags = 0;
  std::string target;
};
std::vector<TraceLine> parseTrace(std::string_view text);

}  // namespace arrivo::test
