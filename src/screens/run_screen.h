// The screen of a normal run: the banner on row 1, what the scan searches
// for on rows 10 and 12 and its running count on row 14, the progress lines
// that follow the scan, and the error screen on which every failure ends.
#pragma once

#include <chrono>
#include <cstdint>

#include "config/config.h"
#include "console/console.h"
#include "scan/scan.h"

namespace arrivo {

// Row 1: "FreshArrivalsBoard   (v 2.2)     December 11, 1994".
void showBanner(Console& console);

// Rows 10 and 12: the since date, and which name is searched, before the
// user file is opened.
void showSearch(Console& console, const Config& config);

// Row 14, the count and percentage of new users, as the scan reports them.
// It is drawn after the first record, after the last, and otherwise at most
// once in kRedrawInterval: a slow remote console must not be made to take an
// update for every record, and a state the next one would overwrite before
// anyone could read it is never sent.
class FoundCounter : public ScanProgress {
 public:
  explicit FoundCounter(Console& console) : console_(console) {}
  void counted(UserFileLength length) override;

  static constexpr std::chrono::milliseconds kRedrawInterval{10};
  // The clock is looked at once in this many records: often enough for the
  // redraw interval, rarely enough to cost nothing.
  static constexpr std::int64_t kRecordsPerClockCheck = 64;

 protected:
  void reached(std::int64_t n, std::int64_t found) override;

 private:
  Console& console_;
  UserFileLength length_;
  std::int64_t records_ = 0;
  SteadyTime lastDrawn_{};
};

// Rows 12, 17 and 18, once the scan and the arrivals list are done.
void showSearchDone(Console& console);

// Row 13: "ERROR:" and the request to check ARRIVO.CFG, then a pause of 4
// seconds that a key ends at once.
void showErrorScreen(Console& console);

}  // namespace arrivo
