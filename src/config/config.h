// arrivo.cfg: seven quoted values, one to a line, and what they mean.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/quoted_file.h"
#include "text/text.h"

namespace arrivo {

inline constexpr const char* kConfigFileName = "arrivo.cfg";

struct Config {
  std::string bbsName;
  std::string sysopName;  // read and kept, shown and used nowhere
  std::string usersPath;
  std::string monoPath;
  std::string ansiPath;
  std::string sinceDate;
  std::string nameChoice;
  // The file began with a UTF-8 byte-order mark, which was skipped.
  bool byteOrderMark = false;
};

// The seven fields in the order of the file, of the setup questions and of
// every loop over them.
inline constexpr std::array<std::string Config::*, 7> kConfigFields = {
    &Config::bbsName,  &Config::sysopName, &Config::usersPath, &Config::monoPath,
    &Config::ansiPath, &Config::sinceDate, &Config::nameChoice};

// Which field names a user: exactly "R" or "r" the real name, exactly "A" or
// "a" the alias; any other text neither (no column header, an empty name).
enum class NameChoice { realName, alias, neither };
NameChoice nameChoiceOf(std::string_view nameChoice);

// Reads "arrivo.cfg" in the current directory, opened once and judged by
// what was opened. A missing file (or a link to one), one that is not a
// regular file, and one that ends before the seventh value has begun are
// failures; the reason says which, and when the lines end in LF alone.
// The bytes EF BB BF at the very start of the file (an editor's UTF-8
// byte-order mark) are skipped and noted in byteOrderMark; anywhere else they
// are value bytes like any other.
Config readConfig();
// The same rules on a file already open.
Config readConfigFrom(InputFile& file);

// The seven values as setup writes them: each a quoted line ended by CR LF.
std::string configFileText(const Config& config);

// One line for a byte-order mark that was skipped, and one for each value
// that cannot be what the SysOp meant, though the program uses it as it
// stands: a since date that is no date MM/DD/YY, a name choice that is none
// of R, r, A and a. Each quotes the value and says what runs do with it.
std::vector<std::string> configWarnings(const Config& config);

// The century of a two-digit year: 80-99 are 1980-1999, 00-79 are
// 2000-2079, for the since date and for every first call alike.
inline constexpr int kFirstTwoDigitYear = 1980;
inline constexpr int kLastTwoDigitYear = kFirstTwoDigitYear + 99;

// The since date of a run that lists the users of the last days days: the
// date that many days before today, as MM/DD/YY. A date whose year two
// digits cannot stand for (before 1980, after 2079) is a failure that says so.
std::string sinceDateDaysBefore(std::chrono::year_month_day today, std::int64_t days);

}  // namespace arrivo
