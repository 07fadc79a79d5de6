// The test build of the program, arrivo_faulty: the program linked with the
// fault plan's binding of os() (support/fault_os.h).
#pragma once

#include <string>
#include <vector>

namespace arrivo::test {

// The test build of the program under a plan of faults (see
// support/fault_os.h): argv for runCommand and startCommand, or a command
// line for a shell.
std::vector<std::string> faultyCommand(const std::string& faults);
// The same on the test's own clock (support/fault_os.h, runOnOwnClock): the
// program's pauses and patience pass at once.
std::vector<std::string> faultyCommandOnOwnClock(const std::string& faults = "");
// A script for runScript whose "$ARRIVO" is the test build on the test's own
// clock, with no faults.
std::string onOwnClock(const std::string& script);
std::string faultyShellCommand(const std::string& faults);
// The same as the unprivileged user where the tests run as root
// (support/bbs.h): the plan goes in the environment, and the program is
// started by setpriv itself.
std::string unprivilegedFaultyShellCommand(const std::string& faults);

}  // namespace arrivo::test
