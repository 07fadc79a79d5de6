// The program's steady clock: what every timed wait measures its time by,
// read through the door to the operating system (CLOCK_MONOTONIC), which no
// change of the date moves. A test build runs the program on a clock of its
// own instead, which moves only while the program waits, by the time it
// asks to wait: the error screen's four seconds then take none.
#pragma once

#include <chrono>

namespace arrivo {

// Time since a moment of the system's choosing.
using SteadyTime = std::chrono::nanoseconds;

// Now. A clock that cannot be read is a failure.
SteadyTime steadyNow();

}  // namespace arrivo
