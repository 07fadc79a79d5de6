// A call of the program held where a test wants it: the fault plan's "hold"
// (support/fault_os.h) creates the marker when the call is reached, and the
// call goes on once the test removes it. The marker lives in a directory of
// its own, so that no BBS directory that a test looks at holds it.
#pragma once

#include <string>

namespace arrivo::test {

struct HeldCall {
  std::string directory;
  std::string marker;

  HeldCall();
  ~HeldCall();
  HeldCall(const HeldCall&) = delete;
  HeldCall& operator=(const HeldCall&) = delete;

  // The fault that holds the call, as "call[@suffix]:n", for a plan.
  std::string at(const std::string& call) const;
  // The same for a wait: a signal meanwhile is recorded, and the call then
  // made as if none had come.
  std::string waitAt(const std::string& call) const;
  // Waits until the program has reached the call.
  bool reached(double timeoutSeconds) const;
  // Lets the call go on.
  void release() const;
};

}  // namespace arrivo::test
