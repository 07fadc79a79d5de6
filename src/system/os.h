// The operating system as the program sees it. Every call the program makes
// on files, directories, locks, signals, waits and the terminal is one of
// these, and only src/system/ makes them: the layers above ask file_io.h,
// replace_file.h, directory_lock.h, signals.h and terminal.h, which check
// each result and turn a failure into a Failure that names the file.
//
// The calls are listed once, in os_calls.h. Each method is the system call
// of the same name, with its arguments, its result and errno exactly as the
// system gives them: nothing is retried or checked here. The program's own
// build binds os() to the real calls (RealOs, os_binding.cpp). A test build
// binds it to an implementation that can make any call fail, cut a transfer
// short or end the process at that point; a fuzz build to one that keeps
// every file in memory. That is why the calls are virtual, each pure, so
// that a binding that leaves one out does not compile, and why nothing in
// the program holds a call of its own.
#pragma once

#include <csignal>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "system/file_info.h"
#include "system/os_calls.h"
#include "system/posix.h"

namespace arrivo {

class Os {
 public:
  Os() = default;
  Os(const Os&) = delete;
  Os& operator=(const Os&) = delete;
  virtual ~Os() = default;

#define ARRIVO_DECLARE(forwarding, result, name, parameters, arguments, subject, sweep) \
  virtual result name parameters = 0;
  ARRIVO_OS_CALLS(ARRIVO_DECLARE)
#undef ARRIVO_DECLARE
};

// The real system: each call made as the system itself makes it (os.cpp).
class RealOs final : public Os {
 public:
#define ARRIVO_DECLARE(forwarding, result, name, parameters, arguments, subject, sweep) \
  result name parameters override;
  ARRIVO_OS_CALLS(ARRIVO_DECLARE)
#undef ARRIVO_DECLARE
};

// The system the program runs on; bound when the program is linked.
Os& os();

}  // namespace arrivo
