/*
 * Joins the monotonic clock's two parts into one count: 2 s and 5 ns give 2,000,000,005 ns.
 */
#include "system/clock.h"

#include <ctime>

#include "system/failure.h"
#include "system/os.h"

namespace arrivo {

SteadyTime steadyNow() {
  timespec now{};
  if (os().clockGetTime(CLOCK_MONOTONIC, &now) != 0) failWithErrno("cannot read the system's steady clock");
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace arrivo
