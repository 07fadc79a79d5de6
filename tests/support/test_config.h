// The configuration most tests run with: a BBS named Harbor Lights, its
// user file and bulletins in the current directory, new users since
// 04/01/94, listed by real name.
#pragma once

#include <string>
#include <utility>

#include "config/config.h"

namespace arrivo::test {

inline Config testConfig(std::string bbsName = "Harbor Lights", std::string sinceDate = "04/01/94",
                         std::string nameChoice = "R") {
  Config config;
  config.bbsName = std::move(bbsName);
  config.sysopName = "Sam Sysop";
  config.usersPath = "USERS.DAT";
  config.monoPath = "bullet8.bbs";
  config.ansiPath = "bullet8.ans";
  config.sinceDate = std::move(sinceDate);
  config.nameChoice = std::move(nameChoice);
  return config;
}

}  // namespace arrivo::test
