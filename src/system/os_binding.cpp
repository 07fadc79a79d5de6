// The program's own build: os() is the real system. Linked into the
// executable alone, never into a library, so that a test or fuzz build can
// bind os() to its own implementation instead.
#include "system/os.h"

#include <new>

namespace arrivo {

Os& os() {
  // Made in storage of its own, not on the heap: the first call must not fail
  // for want of memory. Never destroyed: a signal may end the program while
  // static objects are being torn down, and its last words still go through
  // here.
  alignas(RealOs) static unsigned char storage[sizeof(RealOs)];
  static Os* const real = new (storage) RealOs;
  return *real;
}

}  // namespace arrivo
