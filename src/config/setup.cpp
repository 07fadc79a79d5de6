#include "config/setup.h"

#include "text/failure.h"

namespace arrivo {

// Placeholder until the setup dialog is built.
void runSetupDialog(Console&) { fail("setup is not built yet"); }

}  // namespace arrivo
