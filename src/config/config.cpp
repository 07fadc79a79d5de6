#include "config/config.h"

#include "system/failure.h"
#include "system/file_io.h"

namespace arrivo {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int twoDigits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

[[noreturn]] void failShort(const InputFile& file, std::size_t valuesRead) {
  if (file.loneLineFeed)
    fail("the lines of " + file.what + " end in LF alone; they must end in CR LF");
  fail(file.what + " holds " + std::to_string(valuesRead) + " of the 7 values");
}

}  // namespace

NameChoice nameChoiceOf(std::string_view nameChoice) {
  if (nameChoice == "R" || nameChoice == "r") return NameChoice::realName;
  if (nameChoice == "A" || nameChoice == "a") return NameChoice::alias;
  return NameChoice::neither;
}

Config readConfigFrom(InputFile& file) {
  Config config;
  config.byteOrderMark = skipByteOrderMark(file);
  std::size_t valuesRead = 0;
  for (Text Config::*field : kConfigFields) {
    if (!valueFollows(file)) failShort(file, valuesRead);
    config.*field = readQuotedValue(file);
    ++valuesRead;
  }
  return config;
}

Config readConfig() {
  if (!inspectPath(kConfigFileName, kConfigFileName))
    fail(std::string("there is no ") + kConfigFileName + " in the current directory; arrivo SETUP makes one");
  InputFile file = inputFromFile(openRegularForReading(kConfigFileName, kConfigFileName), kConfigFileName);
  Config config = readConfigFrom(file);
  closeFile(file);
  return config;
}

Text configFileText(const Config& config) {
  Text out;
  for (Text Config::*field : kConfigFields) appendQuotedLine(out, config.*field);
  return out;
}

std::string monoBulletinWhat(const Config& config) { return "the MONO bulletin " + config.monoPath; }

std::string ansiBulletinWhat(const Config& config) { return "the ANSI bulletin " + config.ansiPath; }

bool isDateMmDdYy(std::string_view text) {
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') return false;
  for (std::size_t at : {0, 1, 3, 4, 6, 7}) {
    if (!isDigit(text[at])) return false;
  }
  const int month = twoDigits(text, 0);
  const int day = twoDigits(text, 3);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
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
