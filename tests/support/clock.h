// How long something took: for the time limits of the helpers' waits, and for
// the tests that bound how long something lasts (a pause that a key cuts
// short, a wait that a signal ends). Nothing here waits by the clock.
#pragma once

#include <chrono>
#include <functional>

namespace arrivo::test {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double secondsFor(const std::function<void()>& body) {
  const Clock::time_point start = Clock::now();
  body();
  return secondsSince(start);
}

}  // namespace arrivo::test
