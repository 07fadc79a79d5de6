// What the fuzz targets share: a broken property ends the process with a
// message, so that the fuzzer records the input that broke it; and the
// scratch directory of the targets that work on real files.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "support/scratch.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo::fuzz {

[[noreturn]] inline void broken(std::string_view what) {
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// The message is the pieces joined, made only when the property is broken:
// a check made for every byte of every input must not build it each time.
template <typename... Pieces>
void require(bool holds, std::string_view what, const Pieces&... more) {
  if (holds) return;
  std::string message(what);
  (message.append(std::string_view(more)), ...);
  broken(message);
}

// Runs body; a Failure is the program's ordinary way to refuse bad input and
// gives false. Any other exception is a fault of its own and ends the run.
template <typename Body>
bool succeeds(Body&& body, std::string* reason = nullptr) {
  try {
    body();
    return true;
  } catch (const Failure& failure) {
    if (reason != nullptr) *reason = failure.reason;
    return false;
  } catch (const Interrupted&) {
    broken("interrupted with no signal sent");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "exception: %s\n", e.what());
    broken("an exception other than Failure escaped");
  } catch (...) {
    broken("an unknown exception escaped");
  }
}

// Made under TMPDIR (or /tmp) and entered at the first call, removed when
// the process ends; a file system in memory under TMPDIR (the runner sets
// one up) keeps each input from costing a disk write.
inline const test::ScratchDir& scratchDirectory() {
  static const test::ScratchDir directory;
  return directory;
}

}  // namespace arrivo::fuzz
