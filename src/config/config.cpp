/*
 * Turns arrivo.cfg into a Config and back, and judges the values in it. Reading checks what was
 * opened, skips a byte-order mark and then fills the fields in the order of kConfigFields;
 * configFileText walks the same array, so both directions agree on the order. Values that look
 * wrong do not stop the reading: configWarnings reports them separately. The since date can also
 * be worked out from a number of days, in the same MM/DD/YY form that the warnings test for.
 */
#include "config/config.h"

#include "system/failure.h"
#include "system/file_io.h"

namespace arrivo {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Checks nothing itself: the caller must have made sure that both characters exist and are digits.
int twoDigits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

[[noreturn]] void failShort(const InputFile& file, std::size_t valuesRead) {
  // Tested before the count, since line ends of the wrong kind explain the shortage better than a
  // number does.
  if (file.loneLineFeed)
    fail("the lines of " + file.label + " end in LF alone; they must end in CR LF");
  fail(file.label + " holds " + std::to_string(valuesRead) + " of the 7 values");
}

// A date MM/DD/YY: two digits each, month 01-12, day 01-31.
bool isDateMmDdYy(std::string_view text) {
  // The length comes first, so the fixed indexes below stay inside the text; "1/5/24" ends here
  // with its 6 characters.
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') return false;
  for (std::size_t at : {0, 1, 3, 4, 6, 7}) {
    if (!isDigit(text[at])) return false;
  }
  const int month = twoDigits(text, 0);
  const int day = twoDigits(text, 3);
  // The day is held to 1-31 whatever the month, so "02/31/24" passes.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

NameChoice nameChoiceOf(std::string_view nameChoice) {
  if (nameChoice == "R" || nameChoice == "r") return NameChoice::realName;
  if (nameChoice == "A" || nameChoice == "a") return NameChoice::alias;
  return NameChoice::neither;
}

Config readConfigFrom(InputFile& file) {
  Config config;
  // Must come before the first value is looked for, because the mark stands in front of it.
  config.byteOrderMark = skipByteOrderMark(file);
  std::size_t valuesRead = 0;
  for (std::string Config::*field : kConfigFields) {
    // valuesRead counts the values finished so far: a file that ends after the third is reported
    // as holding 3 of the 7.
    if (!valueFollows(file)) failShort(file, valuesRead);
    config.*field = readQuotedValue(file);
    ++valuesRead;
  }
  return config;
}

Config readConfig() {
  Opened opened = tryOpenToRead(kCurrentDirectory, kConfigFileName);
  if (opened.missing()) {
    // The open can also report a missing file when the name exists but is a link to nothing.
    // Looking at the name itself, link not followed, tells the two cases apart for the message.
    const std::optional<FileInfo> name = lookUp(kCurrentDirectory, kConfigFileName, FinalLink::notFollowed, kConfigFileName);
    if (name && isSymbolicLink(*name))
      fail(std::string(kConfigFileName) + " is a symbolic link to a file that does not exist");
    fail(std::string("there is no ") + kConfigFileName + " in the current directory; arrivo SETUP makes one");
  }
  if (opened.error != 0) {
    // A socket or a device that refuses to be opened is no configuration
    // either; say what it is rather than why the open failed.
    const std::optional<FileInfo> there = lookUp(kCurrentDirectory, kConfigFileName, FinalLink::followed, kConfigFileName);
    if (there && !isRegular(*there)) fail(std::string(kConfigFileName) + " is not a regular file");
    failWithError(std::string("cannot open ") + kConfigFileName, opened.error);
  }
  // Asks the open handle and not the name, so the answer is about the very file that is read next,
  // even if the name has been given to another file since.
  if (!isRegular(fileInfoOf(opened.file, kConfigFileName))) fail(std::string(kConfigFileName) + " is not a regular file");
  InputFile file = inputFromFile(std::move(opened.file), kConfigFileName);
  Config config = readConfigFrom(file);
  closeFile(file);
  return config;
}

std::string configFileText(const Config& config) {
  std::string out;
  for (std::string Config::*field : kConfigFields) appendQuotedLine(out, config.*field);
  return out;
}


namespace {

std::string twoDigitText(unsigned value) {
  // Keeps the last two decimal digits and pads with a zero: 7 gives "07", 2024 would give "24".
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// "MM/DD/", before the year in either form.
std::string monthAndDayText(std::chrono::year_month_day date) {
  return twoDigitText(static_cast<unsigned>(date.month())) + "/" + twoDigitText(static_cast<unsigned>(date.day())) +
         "/";
}

}  // namespace

std::string sinceDateDaysBefore(std::chrono::year_month_day today, std::int64_t days) {
  // Counting in sys_days lets the calendar handle month ends and leap years: one day before
  // 03/01/2024 is 02/29/2024.
  const std::chrono::year_month_day since{std::chrono::sys_days(today) - std::chrono::days(days)};
  const int year = static_cast<int>(since.year());
  // Must be tested while the year is still whole. Cut to two digits, 1979 would become "79", which
  // stands for 2079.
  if (year < kFirstTwoDigitYear || year > kLastTwoDigitYear)
    fail("the since date " + std::to_string(days) + " days before today, " + monthAndDayText(since) +
         std::to_string(year) +
         ", has a year that MM/DD/YY cannot hold: two-digit years stand for " + std::to_string(kFirstTwoDigitYear) +
         " to " + std::to_string(kLastTwoDigitYear));
  return monthAndDayText(since) + twoDigitText(static_cast<unsigned>(year % 100));
}

std::vector<std::string> configWarnings(const Config& config) {
  std::vector<std::string> warnings;
  if (config.byteOrderMark)
    warnings.push_back(std::string(kConfigFileName) +
                       " begins with the bytes EF BB BF (a UTF-8 byte-order mark); they were skipped");
  if (!isDateMmDdYy(config.sinceDate))
    warnings.push_back("the since date \"" + config.sinceDate +
                       "\" is not a date MM/DD/YY (month 01-12, day 01-31); runs compare first calls with it as "
                       "it stands");
  if (nameChoiceOf(config.nameChoice) == NameChoice::neither)
    warnings.push_back("the name choice \"" + config.nameChoice +
                       "\" is none of R, r, A and a; runs list new users with no names and no column header");
  return warnings;
}

}  // namespace arrivo
