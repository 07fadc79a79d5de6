#include "system/failure.h"

#include <cerrno>
#include <cstring>

namespace arrivo {

namespace {

const char* aftermath = nullptr;

}  // namespace

void fail(std::string reason) {
  if (aftermath != nullptr) reason += aftermath;
  throw Failure{std::move(reason)};
}

#if !defined(_WIN32)
// (The Windows binding gives its own: its C library's texts are one shared
// buffer, and some of its errnos have none.)
std::string errorText(int error) { return std::strerror(error); }
#endif

void failWithError(const std::string& reason, int error) { fail(reason + ": " + errorText(error)); }

void failWithErrno(const std::string& reason) { failWithError(reason, errno); }

FailureAftermath::FailureAftermath(const char* words) : before_(aftermath) { aftermath = words; }

FailureAftermath::~FailureAftermath() { aftermath = before_; }

}  // namespace arrivo
