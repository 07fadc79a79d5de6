// Holds what a test asks for until its standard input ends, for the tests
// that run arrivo.exe beside another holder:
//
//   arrivo_hold lock DIRECTORY   the lock of a run on DIRECTORY, taken by the
//                                program's own code (the directory and its
//                                arrivo.cfg), as a run holds it
//   arrivo_hold open FILE        FILE open for reading and shared only for
//                                reading, as a BBS may hold a bulletin while
//                                it shows it to a caller: no one may rename
//                                another file over it meanwhile
//
// Prints "held" once it holds, and exits 0 when its input ends; 1, with the
// reason on stderr, when it could not hold.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "system/directory_lock.h"
#include "system/failure.h"

namespace {

void waitForTheEndOfInput() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
}

// Straight to the handle: the C library's stdout would write CR LF.
void sayHeld() {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: arrivo_hold lock DIRECTORY | open FILE\n", stderr);
    return 2;
  }
  const std::string what = argv[1];
  try {
    if (what == "lock") {
      const arrivo::DirectoryLock lock = arrivo::lockDirectory(argv[2], "arrivo.cfg", std::chrono::seconds(1));
      if (lock.warning) throw arrivo::Failure{*lock.warning};
      sayHeld();
      waitForTheEndOfInput();
      return 0;
    }
    if (what == "open") {
      const std::string path = argv[2];
      const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) throw arrivo::Failure{"cannot open " + path};
      sayHeld();
      waitForTheEndOfInput();
      CloseHandle(file);
      return 0;
    }
  } catch (const arrivo::Failure& failure) {
    std::fprintf(stderr, "arrivo_hold: %s\n", failure.reason.c_str());
    return 1;
  }
  std::fprintf(stderr, "arrivo_hold: no such hold: %s\n", what.c_str());
  return 2;
}
