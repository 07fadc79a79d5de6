// arrivo SETUP: seven questions, one screen each, then a new arrivo.cfg
// (writeConfigFile) and the closing screen.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"

namespace arrivo {

struct SetupResult {
  Config answers;                     // as written
  std::vector<std::string> warnings;  // of the replacement: an owner or bits lost
};

// Asks the seven questions, then replaces arrivo.cfg in one step (the old
// file stays until the new one is complete, and the new one never lands on
// a file its answers name) and shows the closing screen.
SetupResult runSetupDialog(Console& console);

}  // namespace arrivo
