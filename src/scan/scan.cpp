#include "scan/scan.h"

#include <array>
#include <chrono>
#include <cstring>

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

namespace {

// Every byte stands for itself in a work file but the double quote, which
// would end the value, and byte 26, which would end the file.
constexpr std::array<char, 256> kWorkFileByte = [] {
  std::array<char, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) table[byte] = static_cast<char>(byte);
  table['"'] = '\'';
  table[26] = ' ';
  return table;
}();

char workFileByte(char byte) { return kWorkFileByte[static_cast<unsigned char>(byte)]; }

// Whether the eight bytes at bytes hold a double quote or a byte 26. A byte
// of x is zero exactly where (x - 1) borrows into a clear high bit.
bool wordHoldsQuoteOrEndOfText(const char* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, 8);
  std::uint64_t quotes = word ^ (kOnes * '"');
  std::uint64_t ends = word ^ (kOnes * 26);
  return ((((quotes - kOnes) & ~quotes) | ((ends - kOnes) & ~ends)) & kHighBits) != 0;
}

// Whether any of the size bytes at bytes is a double quote or a byte 26,
// eight bytes at a time: this runs for every cell of every selected user.
bool holdsQuoteOrEndOfText(const char* bytes, std::size_t size) {
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] == '"' || bytes[i] == 26) return true;
    }
    return false;
  }
  for (std::size_t i = 0; i + 8 < size; i += 8) {
    if (wordHoldsQuoteOrEndOfText(bytes + i)) return true;
  }
  // The last eight bytes, overlapping the words before when size is not a
  // multiple of eight.
  return wordHoldsQuoteOrEndOfText(bytes + size - 8);
}

}  // namespace

Text workFileValue(Text value) {
  for (char& byte : value) byte = workFileByte(byte);
  return value;
}

void appendWorkFileLine(Text& out, std::string_view value, std::size_t width) {
  // The line is laid out in place at the end of the file's buffer, the
  // padding there from the start: no allocation and no copy of the cell for
  // each record.
  char* cell = appendQuotedBlanks(out, width);
  const std::size_t kept = value.size() < width ? value.size() : width;
  if (kept > 0) std::memcpy(cell, value.data(), kept);  // an empty view may have no data at all
  // Nearly every value holds neither byte; look for them before touching
  // the bytes one by one.
  if (holdsQuoteOrEndOfText(cell, kept)) {
    for (std::size_t i = 0; i < kept; ++i) cell[i] = workFileByte(cell[i]);
  }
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
  Clock::time_point lastDrawn{};
  for (std::int64_t n = 1; n <= records; ++n) {
    checkInterrupt();
    const UserRecord& record = readUserRecord(users, n);
    // Every field is taken before anything is written, so a field without
    // its NUL leaves no line of this record in any work file.
    std::string_view name;
    if (choice == NameChoice::realName) name = userField(record, kRealName);
    if (choice == NameChoice::alias) name = userField(record, kAlias);
    const std::string_view city = userField(record, kCity);
    const std::string_view firstCall = userField(record, kFirstCall);
    if (isNewUser(firstCall, config.sinceDate)) {
      appendWorkFileLine(work.names.pending, name, kNameWidth);
      appendWorkFileLine(work.cities.pending, city, kCityWidth);
      appendWorkFileLine(work.dates.pending, firstCall, firstCall.size());
      flushWhenFull(work.names);
      flushWhenFull(work.cities);
      flushWhenFull(work.dates);
      ++foundCount;
    }
    // Row 14 is drawn with the count after this record for the first record,
    // the last one, and otherwise at most once per redraw interval: a state
    // that the next one would overwrite before anyone could read it is never
    // sent to the terminal.
    if (n == 1 || n == records || n % kRecordsPerClockCheck == 0) {
      const Clock::time_point now = Clock::now();
      if (n == 1 || n == records || now - lastDrawn >= kRedrawInterval) {
        showFound(console, foundCount, newUserPercentage(foundCount, count));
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
