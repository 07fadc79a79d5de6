// The fuzz build's binding: os() is the memory system, one for the process,
// which the target resets before each input.
#include "memory_os.h"

namespace arrivo {

Os& os() { return fuzz::memoryOs(); }

}  // namespace arrivo

namespace arrivo::fuzz {

MemoryOs& memoryOs() {
  // Never destroyed, as the real binding: the last words of a run at exit
  // still go through here.
  static MemoryOs* const memory = new MemoryOs;
  return *memory;
}

}  // namespace arrivo::fuzz
