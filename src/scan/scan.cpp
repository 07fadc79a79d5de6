#include "scan/scan.h"

#include <chrono>

#include "scan/arrivals.h"
#include "scan/work_files.h"
#include "text/failure.h"
#include "text/quoted_file.h"

namespace arrivo {

namespace {

// A slow remote console must not be made to take a counter update for every
// record: row 14 is redrawn at most this often, and always after the last
// record.
constexpr std::chrono::milliseconds kRedrawInterval{10};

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

std::string_view yearOf(std::string_view date) { return date.size() < 2 ? date : date.substr(date.size() - 2); }

// The three work files, open from the first record to the last. Lines are
// gathered and written in blocks; when a failure unwinds, what is gathered is
// still written, so the files then hold the complete lines of every record
// handled before it.
struct WorkFiles {
  OutputFile names;
  OutputFile cities;
  OutputFile dates;
};

WorkFiles createWorkFiles() {
  WorkFiles files;
  files.names = createEmptyFile(kWorkFiles[0]);
  files.cities = createEmptyFile(kWorkFiles[1]);
  files.dates = createEmptyFile(kWorkFiles[2]);
  return files;
}

void closeWorkFiles(WorkFiles& files) {
  closeFile(files.names);
  closeFile(files.cities);
  closeFile(files.dates);
}

}  // namespace

NameChoice nameChoiceOf(std::string_view nameChoice) {
  if (nameChoice == "R" || nameChoice == "r") return NameChoice::realName;
  if (nameChoice == "A" || nameChoice == "a") return NameChoice::alias;
  return NameChoice::neither;
}

bool isNewUser(std::string_view firstCall, std::string_view sinceDate) {
  std::string_view callYear = yearOf(firstCall);
  std::string_view sinceYear = yearOf(sinceDate);
  int order = 0;
  if (isTwoDigitYear(callYear) && isTwoDigitYear(sinceYear)) {
    order = fullYear(callYear) - fullYear(sinceYear);
  } else {
    order = compareText(callYear, sinceYear);
  }
  if (order != 0) return order > 0;
  return compareText(firstCall, sinceDate) >= 0;
}

std::int64_t newUserPercentage(std::int64_t found, RecordCount count) {
  if (count.fileBytes <= 0) return 0;
  // 100 x found / (fileBytes / 256), in whole numbers: nothing is rounded
  // before the one division.
  return found * 100 * static_cast<std::int64_t>(kRecordSize) / count.fileBytes;
}

Text workFileValue(Text value) {
  for (char& byte : value) {
    if (byte == '"') byte = '\'';
    if (byte == 26) byte = ' ';
  }
  return value;
}

std::int64_t scanNewUsers(Console& console, const Config& config) {
  using Clock = std::chrono::steady_clock;
  const NameChoice choice = nameChoiceOf(config.nameChoice);
  showStartLines(console, config, choice);
  flushConsole(console);

  const RecordCount count = countUserRecords(config.usersPath);
  UserFile users = openUserFile(config.usersPath);
  // Lines left by an earlier run that failed must not reach this run's
  // bulletins, so the work files start empty.
  WorkFiles work = createWorkFiles();

  const std::int64_t records = wholeRecords(count);
  std::int64_t foundCount = 0;
  bool drawn = false;
  Clock::time_point lastDrawn{};
  for (std::int64_t n = 1; n <= records; ++n) {
    checkInterrupt();
    const UserRecord record = readUserRecord(users, n);
    // Every field is taken before anything is written, so a field without
    // its NUL leaves no line of this record in any work file.
    Text name;
    if (choice == NameChoice::realName) name = userField(record, kRealName);
    if (choice == NameChoice::alias) name = userField(record, kAlias);
    const Text city = userField(record, kCity);
    const Text firstCall = userField(record, kFirstCall);
    if (isNewUser(firstCall, config.sinceDate)) {
      writeQuotedLine(work.names, workFileValue(padToWidth(name, kNameWidth)));
      writeQuotedLine(work.cities, workFileValue(padToWidth(city, kCityWidth)));
      writeQuotedLine(work.dates, workFileValue(firstCall));
      ++foundCount;
    }
    const Clock::time_point now = Clock::now();
    if (!drawn || n == records || now - lastDrawn >= kRedrawInterval) {
      showFound(console, foundCount, newUserPercentage(foundCount, count));
      flushConsole(console);
      drawn = true;
      lastDrawn = now;
    }
  }

  closeWorkFiles(work);
  closeUserFile(users);
  return foundCount;
}

}  // namespace arrivo
