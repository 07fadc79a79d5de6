#include "scan/scan.h"

#include <chrono>

#include "scan/work_files.h"
#include "system/signals.h"
#include "text/text.h"

namespace arrivo {

namespace {

// A slow remote console must not be made to take a counter update for every
// record: row 14 is redrawn at most this often, and always after the last
// record.
constexpr std::chrono::milliseconds kRedrawInterval{10};
// The clock is looked at once in this many records: often enough for the
// redraw interval, rarely enough to cost nothing.
constexpr std::int64_t kRecordsPerClockCheck = 64;

void showAt(Console& console, int row, int column, int foreground, int background, std::string_view text) {
  locate(console, row, column);
  setColor(console, foreground, background);
  writeLine(console, text);
}

void showStartLines(Console& console, const Config& config, NameChoice choice) {
  showAt(console, 10, 22, 3, 0, "Searching for New Users Since: ");
  showAt(console, 10, 54, 14, 0, config.sinceDate);
  if (choice == NameChoice::realName) showAt(console, 12, 24, 25, 0, "Searching for New Users' REAL name.");
  if (choice == NameChoice::alias) showAt(console, 12, 24, 25, 0, "Searching for New Users' ALIAS name.");
}

void showFound(Console& console, std::int64_t found, std::int64_t percentage) {
  showAt(console, 14, 23, 2, 0, "New Users Found = ");
  showAt(console, 14, 40, 15, 0, formatNumber(found) + " ");
  showAt(console, 14, 47, 2, -1, "% of Users:");
  showAt(console, 14, 58, 15, -1, formatNumber(percentage) + " ");
}

// Two ASCII digits, as the year of an MM/DD/YY date.
bool isTwoDigitYear(std::string_view year) {
  return year.size() == 2 && year[0] >= '0' && year[0] <= '9' && year[1] >= '0' && year[1] <= '9';
}

int fullYear(std::string_view year) {
  int twoDigits = (year[0] - '0') * 10 + (year[1] - '0');
  return twoDigits >= 80 ? 1900 + twoDigits : 2000 + twoDigits;
}

std::string_view yearOf(std::string_view date) {
  return date.size() < 2 ? date : std::string_view(date.data() + date.size() - 2, 2);
}

}  // namespace

bool isNewUser(std::string_view firstCall, std::string_view sinceDate) {
  const std::string_view callYear = yearOf(firstCall);
  const std::string_view sinceYear = yearOf(sinceDate);
  int order = 0;
  if (isTwoDigitYear(callYear) && isTwoDigitYear(sinceYear)) {
    order = fullYear(callYear) - fullYear(sinceYear);
  } else {
    order = compareText(callYear, sinceYear);
  }
  if (order != 0) return order > 0;
  return compareText(firstCall, sinceDate) >= 0;
}

std::int64_t newUserPercentage(std::int64_t found, UserFileLength length) {
  if (length.bytes <= 0) return 0;
  // 100 x found / (bytes / 256), in whole numbers: nothing is rounded
  // before the one division.
  return found * 100 * static_cast<std::int64_t>(kRecordSize) / length.bytes;
}

std::int64_t scanNewUsers(Console& console, const Config& config, const RunFileTargets& files) {
  using Clock = std::chrono::steady_clock;
  const NameChoice choice = nameChoiceOf(config.nameChoice);
  showStartLines(console, config, choice);
  flushConsole(console);

  UserFile users = openUserFile(config.usersPath);
  const UserFileLength length = users.length;
  WorkFiles work = createWorkFiles(files);

  const std::int64_t records = wholeRecords(length);
  std::int64_t foundCount = 0;
  Clock::time_point lastDrawn{};
  for (std::int64_t n = 1; n <= records; ++n) {
    checkSignals();
    const UserRecord& record = readUserRecord(users, n);
    // Every field is taken before anything is written, so a field without
    // its NUL leaves no line of this record in any work file.
    FieldText name;
    if (choice == NameChoice::realName) name = userField(users, n, record, kRealName);
    if (choice == NameChoice::alias) name = userField(users, n, record, kAlias);
    const FieldText city = userField(users, n, record, kCity);
    const FieldText firstCall = userField(users, n, record, kFirstCall);
    if (isNewUser(firstCall.text, config.sinceDate)) {
      addSelectedUser(work, name, city, firstCall);
      ++foundCount;
    }
    // Row 14 is drawn with the count after this record for the first record,
    // the last one, and otherwise at most once per redraw interval: a state
    // that the next one would overwrite before anyone could read it is never
    // sent to the terminal.
    if (n == 1 || n == records || n % kRecordsPerClockCheck == 0) {
      const Clock::time_point now = Clock::now();
      if (n == 1 || n == records || now - lastDrawn >= kRedrawInterval) {
        showFound(console, foundCount, newUserPercentage(foundCount, length));
        flushConsole(console);
        lastDrawn = now;
      }
    }
  }

  closeWorkFiles(work);
  closeUserFile(users);
  return foundCount;
}

}  // namespace arrivo
