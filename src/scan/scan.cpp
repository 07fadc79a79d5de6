#include "scan/scan.h"

#include "scan/work_files.h"
#include "system/signals.h"
#include "text/text.h"

namespace arrivo {

namespace {

// Two ASCII digits, as the year of an MM/DD/YY date.
bool isTwoDigitYear(std::string_view year) {
  return year.size() == 2 && year[0] >= '0' && year[0] <= '9' && year[1] >= '0' && year[1] <= '9';
}

int fullYear(std::string_view year) {
  const int inTheFirstCentury = 1900 + (year[0] - '0') * 10 + (year[1] - '0');
  return inTheFirstCentury < kFirstTwoDigitYear ? inTheFirstCentury + 100 : inTheFirstCentury;
}

std::string_view yearOf(std::string_view date) {
  return date.size() < 2 ? date : std::string_view(date.data() + date.size() - 2, 2);
}

}  // namespace

SinceDate sinceDateOf(std::string_view text) {
  SinceDate since{text, yearOf(text)};
  since.twoDigitYear = isTwoDigitYear(since.year);
  if (since.twoDigitYear) since.fullYear = fullYear(since.year);
  return since;
}

bool isNewUser(std::string_view firstCall, const SinceDate& since) {
  const std::string_view callYear = yearOf(firstCall);
  int order = 0;
  if (since.twoDigitYear && isTwoDigitYear(callYear)) {
    order = fullYear(callYear) - since.fullYear;
  } else {
    order = compareText(callYear, since.year);
  }
  if (order != 0) return order > 0;
  return compareText(firstCall, since.text) >= 0;
}

std::int64_t newUserPercentage(std::int64_t found, UserFileLength length) {
  if (length.bytes <= 0) return 0;
  // 100 x found / (bytes / 256), in whole numbers: nothing is rounded
  // before the one division.
  return found * 100 * static_cast<std::int64_t>(kRecordSize) / length.bytes;
}

namespace {

// Takes one record: its fields, and the user's lines in the work files when
// the user is new. Every field is taken before anything is written, so a
// field without its NUL leaves no line of this record in any work file.
bool takeRecord(UserFile& users, std::int64_t n, NameChoice choice, const SinceDate& since, WorkFiles& work) {
  const UserRecord& record = readUserRecord(users, n);
  FieldText name;
  if (choice == NameChoice::realName) name = userField(users, n, record, kRealName);
  if (choice == NameChoice::alias) name = userField(users, n, record, kAlias);
  const FieldText city = userField(users, n, record, kCity);
  const FieldText firstCall = userField(users, n, record, kFirstCall);
  if (!isNewUser(firstCall.text, since)) return false;
  addSelectedUser(work, name, city, firstCall);
  return true;
}

}  // namespace

std::int64_t scanNewUsers(const Config& config, const RunFileTargets& files, ScanProgress& progress) {
  const NameChoice choice = nameChoiceOf(config.nameChoice);
  const SinceDate since = sinceDateOf(config.sinceDate);
  UserFile users = openUserFile(config.usersPath);
  progress.counted(users.length);
  // A signal that came meanwhile ends the run before its work files are
  // touched.
  checkSignals();
  WorkFiles work = createWorkFiles(files);
  const std::int64_t records = wholeRecords(users.length);
  std::int64_t foundCount = 0;
  for (std::int64_t n = 1; n <= records; ++n) {
    checkSignals();
    if (takeRecord(users, n, choice, since, work)) ++foundCount;
    progress.recordDone(n, foundCount);
  }
  closeWorkFiles(work);
  closeUserFile(users);
  return foundCount;
}

}  // namespace arrivo
