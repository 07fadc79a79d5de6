#include "system/failure.h"

#include <cerrno>
#include <cstring>

namespace arrivo {

void fail(std::string reason) { throw Failure{std::move(reason)}; }

void failWithError(const std::string& reason, int error) { fail(reason + ": " + std::strerror(error)); }

void failWithErrno(const std::string& reason) { failWithError(reason, errno); }

}  // namespace arrivo
