// A Config's seven values as a list, in the order of arrivo.cfg, so that a
// test compares a whole configuration with one row of expected values.
//
// The members are named one by one here rather than taken from kConfigFields:
// the reader, the writer and setup all walk that table, so a list made from it
// would follow a wrong order of the table and hide it.
#pragma once

#include <vector>

#include "config/config.h"

namespace arrivo::test {

inline std::vector<std::string> configFields(const Config& config) {
  return {config.bbsName,  config.sysopName, config.usersPath, config.monoPath,
          config.ansiPath, config.sinceDate, config.nameChoice};
}

}  // namespace arrivo::test
