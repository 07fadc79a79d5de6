// Top-level control: mode choice, the run sequence and the error screen.
#pragma once

#include <string>

#include "console/console.h"

namespace arrivo {

// The arguments after the program name joined by single spaces.
std::string commandTail(int argc, const char* const* argv);

// Leading spaces (not tabs) skipped, a-z upper-cased, then exactly "SETUP".
bool isSetupMode(const std::string& tail);

// Banner, configuration, scan, arrivals list, progress lines, both bulletins
// and the removal of the work files.
void runNormal(Console& console);

// Row 13: "ERROR:" and the request to check ARRIVO.CFG, then a pause of 4
// seconds that a key ends at once.
void showErrorScreen(Console& console);

// Puts /dev/null on any of descriptors 0, 1 and 2 that the caller left
// closed, before anything else is opened.
void reserveStandardStreams();

// The whole program; returns the exit status: 0 done, 1 after the error
// screen, 128 + signal when interrupted.
int runProgram(int argc, const char* const* argv, int inFd = 0, int outFd = 1);

}  // namespace arrivo
