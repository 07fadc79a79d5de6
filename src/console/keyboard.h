// The keyboard: the line editor of the setup answers and the error screen's
// pause. Every wait for a key goes through waitFor, so a signal ends it at
// once.
#pragma once

#include <functional>

#include "console/console.h"

namespace arrivo {

// Reads one answer of at most 255 bytes, echoing it in the current colours.
// Backspace erases, Tab fills with blanks to the next multiple of 8, Enter
// ends; a 256th byte, a Tab that would pass 255 or a double quote rings the
// bell and is ignored; escape sequences of arrow and function keys are
// swallowed; Ctrl-C interrupts the program. From a non-terminal input one
// line, ended by LF or CR LF, is read under the same rules (a double quote is
// dropped); end of input before any line is a failure. A terminal that goes
// away (hung up) confirms nothing: the answer typed so far is not taken, and
// that is a failure. When the program was
// stopped and continued meanwhile, the screen is cleared, drawQuestion draws
// what stood before the answer, and the answer so far is shown again.
std::string readLine(Console& console, const std::function<void()>& drawQuestion = {});

// Waits the given seconds, or returns at once when a key is pressed (the key
// is consumed). At end of input, and in a run that may not read the keyboard
// (one in the background of a shell), it waits out its time.
void pauseSeconds(Console& console, int seconds);

}  // namespace arrivo
