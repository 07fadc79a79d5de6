// Where a process or a thread waits, as the system shows it: the call it is
// blocked in and its arguments. For a test that must act at the moment the
// program sits in one wait and no other: a write to a full stderr, a wait
// for the rest of an escape sequence.
#pragma once

#include <array>
#include <optional>
#include <sys/types.h>

namespace arrivo::test {

// Under an emulator the system shows the emulator's own calls, in the host's
// numbers: what the program under test waits in cannot be seen.
#ifdef ARRIVO_UNDER_EMULATOR
inline constexpr bool kBlockedCallsShow = false;
#else
inline constexpr bool kBlockedCallsShow = true;
#endif

struct BlockedCall {
  long number = -1;              // as in <sys/syscall.h>: SYS_write, SYS_ppoll, ...
  std::array<unsigned long, 6> arguments{};
};

// The call that task (a process id, or a thread id of this process) is
// blocked in now; nothing while it runs, or when the system does not say.
std::optional<BlockedCall> blockedCall(pid_t task);

// The state the system gives a process: 'R' running, 'S' asleep, 'T'
// stopped...; '?' when it is gone.
char processState(pid_t pid);

}  // namespace arrivo::test
