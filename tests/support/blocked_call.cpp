/*
 * Reads a task's /proc text afresh for each query and turns what cannot be read or parsed into
 * nullopt or '?', so a test can poll a task that may already be gone.
 */
#include "support/blocked_call.h"

#include <fstream>
#include <string>

namespace arrivo::test {

std::optional<BlockedCall> blockedCall(pid_t task) {
  // A thread's id names it under /proc as a process id does.
  std::ifstream in("/proc/" + std::to_string(task) + "/syscall");
  std::string number;
  if (!(in >> number) || number == "running") return std::nullopt;
  BlockedCall call;
  try {
    call.number = std::stol(number);
    for (unsigned long& argument : call.arguments) {
      std::string hex;
      if (!(in >> hex)) return std::nullopt;
      argument = std::stoul(hex, nullptr, 16);
    }
  } catch (...) {
    return std::nullopt;
  }
  if (call.number < 0) return std::nullopt;  // stopped outside any call
  return call;
}

char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold blanks or ')', so the search runs from the end: "42
  // (a) b) S 1" gives 'S'.
  const auto close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

}  // namespace arrivo::test
