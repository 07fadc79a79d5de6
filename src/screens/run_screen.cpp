/*
 * Draws the texts of a run at fixed rows and columns. FoundCounter needs counted before reached,
 * as it supplies the length for the percentage and the record count that marks the end. showFound
 * only writes row 14; reached decides when, and flushes.
 */
#include "screens/run_screen.h"

#include "console/keyboard.h"
#include "text/text.h"

namespace arrivo {

namespace {

// The scan's lines and the error screen place the cursor before they set the
// colour; the banner and the progress lines set the colour first.
void showPlacedFirst(Console& console, const ScreenText& line) { writeLineAt(console, line, SetFirst::place); }

void showFound(Console& console, std::int64_t found, std::int64_t percentage) {
  // The label's 18 characters fill columns 23 to 40, so its last blank lies where the count
  // starts: drawn after the count, it would wipe the first character there.
  showPlacedFirst(console, {14, 23, colour::kGreen, "New Users Found = "});
  showPlacedFirst(console, {14, 40, colour::kBrightWhite, formatNumber(found) + " "});
  showPlacedFirst(console, {14, 47, colour::kGreen, "% of Users:"});
  showPlacedFirst(console, {14, 58, colour::kBrightWhite, formatNumber(percentage) + " "});
}

}  // namespace

void showBanner(Console& console) {
  writeLineAt(console, {1, 17, colour::kBrightWhite, "FreshArrivalsBoard   (v 2.2)     December 11, 1994"});
  flushConsole(console);
}

void showSearch(Console& console, const Config& config) {
  showPlacedFirst(console, {10, 22, colour::kCyan, "Searching for New Users Since: "});
  showPlacedFirst(console, {10, 54, colour::kYellow, config.sinceDate});
  const int blinking = colour::kBlinking + colour::kLightBlue;
  switch (nameChoiceOf(config.nameChoice)) {
    case NameChoice::realName:
      showPlacedFirst(console, {12, 24, blinking, "Searching for New Users' REAL name."});
      break;
    case NameChoice::alias:
      showPlacedFirst(console, {12, 24, blinking, "Searching for New Users' ALIAS name."});
      break;
    case NameChoice::neither:
      break;
  }
  flushConsole(console);
}

void FoundCounter::counted(UserFileLength length) {
  length_ = length;
  records_ = wholeRecords(length);
}

void FoundCounter::reached(std::int64_t n, std::int64_t found) {
  // Heard of next: the next record at which the clock is looked at, or the
  // last record, whichever comes first.
  const std::int64_t nextLook = (n / kRecordsPerClockCheck + 1) * kRecordsPerClockCheck;
  // With 100 records, n = 1 gives 64, n = 64 gives 128, cut to 100, and n = 100 gives 128, past
  // the end.
  nextWanted_ = n < records_ && nextLook > records_ ? records_ : nextLook;
  const bool endsAStretch = n == 1 || n == records_;
  const SteadyTime now = steadyNow();
  if (!endsAStretch && now - lastDrawn_ < kRedrawInterval) return;
  showFound(console_, found, newUserPercentage(found, length_));
  flushConsole(console_);
  // Set only when something was drawn, so the interval runs from the last drawing, not from the
  // last look at the clock.
  lastDrawn_ = now;
}

void showSearchDone(Console& console) {
  // The blanks make this 36 characters, as long as the ALIAS line of showSearch and one longer
  // than the REAL line, so nothing of either stays on row 12.
  writeLineAt(console, {12, 24, colour::kLightRed, "   Search for New Users complete.   "});
  writeLineAt(console, {17, 32, colour::kWhite, "Creating MONO screen."});
  writeLineAt(console, {18, 32, colour::kLightBlue, "Creating ANSI screen."});
  flushConsole(console);
}

void showErrorScreen(Console& console) {
  clearScreen(console);
  showPlacedFirst(console, {13, 18, colour::kLightRed, "ERROR:"});
  showPlacedFirst(console, {13, 25, colour::kBrightWhite, "Please check ARRIVO.CFG file for errors."});
  pauseSeconds(console, 4);
}

}  // namespace arrivo
