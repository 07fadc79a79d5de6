/*
 * Builds commands that run the faulty binary with a fault plan or the own clock set through the
 * environment: as argument lists, which need no quoting, or as shell text, which does.
 */
#include "support/faulty_program.h"

#include "support/bbs.h"

namespace arrivo::test {

std::vector<std::string> faultyCommand(const std::string& faults) {
  return {"env", "ARRIVO_TEST_FAULTS=" + faults, ARRIVO_FAULTY_BINARY};
}

std::vector<std::string> faultyCommandOnOwnClock(const std::string& faults) {
  return {"env", "ARRIVO_TEST_FAULTS=" + faults, "ARRIVO_TEST_CLOCK=own", ARRIVO_FAULTY_BINARY};
}

namespace {

std::string quotedForShell(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped one
  // and reopens it: a'b becomes 'a'\''b'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string onOwnClock(const std::string& script) {
  // Exported, so that programs the script starts inherit both variables.
  return "export ARRIVO_TEST_CLOCK=own ARRIVO=" + quotedForShell(ARRIVO_FAULTY_BINARY) + "; " + script;
}

std::string faultyShellCommand(const std::string& faults) {
  return "env ARRIVO_TEST_FAULTS=" + quotedForShell(faults) + " " + quotedForShell(ARRIVO_FAULTY_BINARY);
}

std::string unprivilegedFaultyShellCommand(const std::string& faults) {
  return "ARRIVO_TEST_FAULTS=" + quotedForShell(faults) + " " + unprivileged(quotedForShell(ARRIVO_FAULTY_BINARY));
}

}  // namespace arrivo::test
