// The new-user scan: every whole record of the user file is read in order,
// each user whose first call is on or after the since date is appended to the
// three work files, and the running count is kept on screen rows 10-14.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/config.h"
#include "config/run_files.h"
#include "console/console.h"
#include "scan/user_file.h"

namespace arrivo {

// Returns foundCount: every selected user, not limited to 125. The work files
// are created empty once the user file is open, and hold one line per
// selected user when it returns.
std::int64_t scanNewUsers(Console& console, const Config& config, const RunFileTargets& files);

// Whether a first call of firstCall is on or after sinceDate (MM/DD/YY). Two
// two-digit years compare as 1980-2079; otherwise the years, and then the
// whole dates, compare as texts.
bool isNewUser(std::string_view firstCall, std::string_view sinceDate);

// The whole part of 100 x found / the record count, computed exactly.
std::int64_t newUserPercentage(std::int64_t found, UserFileLength length);

}  // namespace arrivo
