// The fuzz build's binding: os() is the memory system, one for the process,
// which the target resets before each input, behind the faults it plans.
#include "memory_faults.h"
#include "memory_os.h"

namespace arrivo {

Os& os() { return fuzz::memoryFaults(); }

}  // namespace arrivo

namespace arrivo::fuzz {

MemoryOs& memoryOs() {
  // Never destroyed, as the real binding: the last words of a run at exit
  // still go through here.
  static MemoryOs* const memory = new MemoryOs;
  return *memory;
}

MemoryFaults& memoryFaults() {
  static MemoryFaults* const faults = new MemoryFaults(memoryOs());
  return *faults;
}

}  // namespace arrivo::fuzz
