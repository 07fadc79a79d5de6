#include "system/failure.h"

#include <cerrno>
#include <cstring>

namespace arrivo {

void fail(std::string reason) { throw Failure{std::move(reason)}; }

void failWithErrno(const std::string& reason) {
  const int saved = errno;
  fail(reason + ": " + std::strerror(saved));
}

}  // namespace arrivo
