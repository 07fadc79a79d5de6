// The one failure type of the program.
//
// Every operation that cannot do its job throws Failure; the driver catches
// it once, shows the error screen and, after the screen is done, writes the
// reason to stderr. A reason is complete where it is made: a failed call on a
// file names the file and gives the system's own words ("cannot open the
// user file nodir/USERS.DAT: No such file or directory"); a value out of
// range names the value. Nobody above rewords it.
#pragma once

#include <string>

namespace arrivo {

struct Failure {
  std::string reason;
};

[[noreturn]] void fail(std::string reason);
// Fails with the reason, a colon and the system's text for error.
[[noreturn]] void failWithError(const std::string& reason, int error);
// The same for the current errno.
[[noreturn]] void failWithErrno(const std::string& reason);

}  // namespace arrivo
