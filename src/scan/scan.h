// The new-user scan: every whole record of the user file is read in order,
// and each user whose first call is on or after the since date is appended
// to the three work files. It tells how it goes through ScanProgress; the
// screens layer shows that on the screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/config.h"
#include "config/run_files.h"
#include "scan/user_file.h"

namespace arrivo {

// What the scan tells as it goes: the user file's length once it is open,
// then, after every whole record, the users found new so far. A listener
// that wants to hear of only some records says which record it wants next,
// so that the others cost one comparison each, in line.
class ScanProgress {
 public:
  virtual ~ScanProgress() = default;
  virtual void counted(UserFileLength length) = 0;
  // Record n of the file's whole records is done.
  void recordDone(std::int64_t n, std::int64_t found) {
    if (n >= nextWanted_) reached(n, found);
  }

 protected:
  // Record n is done, and n is at least the one asked for.
  virtual void reached(std::int64_t n, std::int64_t found) = 0;
  // The next record to hear of; every record unless a listener says else.
  std::int64_t nextWanted_ = 1;
};

// Returns foundCount: every selected user, not limited to 125. The work files
// (checked as in files) are created empty once the user file is open, and
// hold one line per selected user when it returns.
std::int64_t scanNewUsers(const Config& config, const RunFileTargets& files, ScanProgress& progress);

// The since date (MM/DD/YY) as the scan compares every first call with it:
// its year is worked out once.
struct SinceDate {
  std::string_view text;
  std::string_view year;  // its last two bytes, or all of it when shorter
  bool twoDigitYear = false;
  int fullYear = 0;  // when twoDigitYear
};
SinceDate sinceDateOf(std::string_view text);

// Whether a first call of firstCall is on or after the since date. Two
// two-digit years compare as 1980-2079; otherwise the years, and then the
// whole dates, compare as texts.
bool isNewUser(std::string_view firstCall, const SinceDate& since);

// The whole part of 100 x found / the record count, computed exactly.
std::int64_t newUserPercentage(std::int64_t found, UserFileLength length);

}  // namespace arrivo
