// arrivo SETUP: seven questions, one screen each, then a new arrivo.cfg.
#pragma once

#include "config/config.h"
#include "console/console.h"

namespace arrivo {

// Asks the seven questions, then replaces arrivo.cfg in one step (the old
// file stays until the new one is complete) and shows the closing screen.
// Returns the answers as written.
Config runSetupDialog(Console& console);

}  // namespace arrivo
