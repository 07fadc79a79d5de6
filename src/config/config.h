// arrivo.cfg: seven quoted values, one to a line.
#pragma once

#include "text/quoted_file.h"
#include "text/text.h"

namespace arrivo {

inline constexpr const char* kConfigFileName = "arrivo.cfg";

struct Config {
  Text bbsName;
  Text sysopName;  // read and kept, shown and used nowhere
  Text usersPath;
  Text monoPath;
  Text ansiPath;
  Text sinceDate;
  Text nameChoice;
};

// Reads "arrivo.cfg" in the current directory. A missing file, or one that
// ends before the seventh value has begun, is a failure.
Config readConfig();
// The same rules on a file already open.
Config readConfigFrom(InputFile& file);

// The seven values as setup writes them: each a quoted line ended by CR LF.
Text configFileText(const Config& config);

}  // namespace arrivo
