// Today's date, as the SysOp's calendar has it.
#pragma once

#include <chrono>

namespace arrivo {

// The date of the clock's time now in this machine's time zone (TZ, or the
// system's own). A clock that cannot be read is a failure.
std::chrono::year_month_day today();

}  // namespace arrivo
