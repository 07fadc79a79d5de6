// The one failure type of the program.
//
// Every operation that cannot do its job throws Failure; the driver catches
// it once, shows the error screen and, after the screen is done, writes the
// reason to stderr. A reason is complete where it is made: a failed call on a
// file names the file and gives the system's own words ("cannot open the
// user file nodir/USERS.DAT: No such file or directory"); a value out of
// range names the value; and where a stage of the program knows what any of
// its failures leaves (FailureAftermath), the reason says that too. Nobody
// above rewords it.
#pragma once

#include <string>

namespace arrivo {

struct Failure {
  std::string reason;
};

[[noreturn]] void fail(std::string reason);
// Fails with the reason, a colon and the system's text for error.
[[noreturn]] void failWithError(const std::string& reason, int error);
// The system's words for an errno ("No such file or directory").
std::string errorText(int error);
// The same for the current errno.
[[noreturn]] void failWithErrno(const std::string& reason);

// While one lives, every failure's reason ends with its words: the check of
// a run's files, made before anything is touched, says "; nothing was
// changed". One at a time; the words must outlive it.
class FailureAftermath {
 public:
  explicit FailureAftermath(const char* words);
  ~FailureAftermath();
  FailureAftermath(const FailureAftermath&) = delete;
  FailureAftermath& operator=(const FailureAftermath&) = delete;

 private:
  const char* before_;
};

}  // namespace arrivo
