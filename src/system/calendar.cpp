/*
 * Turns the system's real-time clock into a local calendar date; a failure of either step goes to
 * failWithErrno.
 */
#include "system/calendar.h"

#include <ctime>

#include "system/failure.h"
#include "system/os.h"

namespace arrivo {

std::chrono::year_month_day today() {
  timespec now{};
  if (os().clockGetTime(CLOCK_REALTIME, &now) != 0) failWithErrno("cannot read the clock");
  tm local{};
  if (os().localTime(&now.tv_sec, &local) == nullptr) failWithErrno("cannot work out today's date from the clock");
  // A tm counts years from 1900 and months from 0: 94 and 11 mean December 1994.
  return std::chrono::year{local.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
         std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

}  // namespace arrivo
