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

void failWithError(const std::string& reason, int error) { fail(reason + ": " + std::strerror(error)); }

void failWithErrno(const std::string& reason) { failWithError(reason, errno); }

FailureAftermath::FailureAftermath(const char* words) : before_(aftermath) { aftermath = words; }

FailureAftermath::~FailureAftermath() { aftermath = before_; }

}  // namespace arrivo
