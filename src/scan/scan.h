// The new-user scan: every whole record of the user file is read in order,
// each user whose first call is on or after the since date is appended to the
// three work files, and the running count is kept on screen rows 10-14.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/config.h"
#include "console/console.h"
#include "scan/user_file.h"
#include "text/text.h"

namespace arrivo {

// Which field names a user: exactly "R" or "r" the real name, exactly "A" or
// "a" the alias; any other text neither, and the name is then empty.
enum class NameChoice { realName, alias, neither };
NameChoice nameChoiceOf(std::string_view nameChoice);

// Returns foundCount: every selected user, not limited to 125. The work files
// are created empty once the user file is open, and hold one line per
// selected user when it returns.
std::int64_t scanNewUsers(Console& console, const Config& config);

// Whether a first call of firstCall is on or after sinceDate (MM/DD/YY). Two
// two-digit years compare as 1980-2079; otherwise the years, and then the
// whole dates, compare as texts.
bool isNewUser(std::string_view firstCall, std::string_view sinceDate);

// The whole part of 100 x found / recordCount, computed exactly.
std::int64_t newUserPercentage(std::int64_t found, RecordCount count);

// A value as the work files carry it: a double quote becomes an apostrophe
// and a byte 26 a space, so that every line reads back as exactly one value.
Text workFileValue(Text value);

// Appends one work-file line to out: a double quote, the value padded or cut
// to width (padToWidth) and made a work-file value, a double quote, CR LF.
void appendWorkFileLine(Text& out, std::string_view value, std::size_t width);

}  // namespace arrivo
