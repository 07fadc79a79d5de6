// The one failure type of the program.
//
// Every operation that cannot do its job throws Failure; the driver catches
// it once, shows the error screen and, after the screen is done, writes the
// reason to stderr. So a reason names the file and the system's own words at
// the place where the call failed: "cannot open the user file nodir/USERS.DAT:
// No such file or directory". Nobody above rewords it.
#pragma once

#include <string>

namespace arrivo {

struct Failure {
  std::string reason;
};

[[noreturn]] void fail(std::string reason);
// Fails with the reason, a colon and the text of the current errno.
[[noreturn]] void failWithErrno(const std::string& reason);

}  // namespace arrivo
