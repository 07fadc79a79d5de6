// The program's own build: os() is the real system. Linked into the
// executable alone, never into a library, so that a test or fuzz build can
// bind os() to its own implementation instead.
#include "system/os.h"

namespace arrivo {

Os& os() {
  // Never destroyed: a signal may end the program while static objects are
  // being torn down, and its last words still go through here.
  static Os* const real = new Os;
  return *real;
}

}  // namespace arrivo
