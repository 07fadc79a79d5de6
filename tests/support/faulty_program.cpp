#include "support/faulty_program.h"

namespace arrivo::test {

std::vector<std::string> faultyCommand(const std::string& faults) {
  return {"env", "ARRIVO_TEST_FAULTS=" + faults, ARRIVO_FAULTY_BINARY};
}

std::string faultyShellCommand(const std::string& faults) {
  std::string quoted = "'";
  for (char c : faults) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "env ARRIVO_TEST_FAULTS=" + quoted + "' '" + ARRIVO_FAULTY_BINARY + "'";
}

}  // namespace arrivo::test
