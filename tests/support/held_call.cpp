/*
 * Makes a marker path in a fresh temporary directory and builds the fault text around it, so that
 * the marker's existence alone tells the test whether the call is held.
 */
#include "support/held_call.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "support/process.h"
#include "support/scratch.h"

namespace arrivo::test {

HeldCall::HeldCall() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/arrivo-hold-XXXXXX";
  // mkdtemp replaces the X letters in place, so pattern must be writable.
  if (::mkdtemp(pattern.data()) != nullptr) directory = pattern;
  marker = directory + "/held";
}

HeldCall::~HeldCall() {
  std::error_code ignored;
  if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
}

// at("rename:1") gives "rename:1:hold:" and then the marker's path.
std::string HeldCall::at(const std::string& call) const { return call + ":hold:" + marker; }

std::string HeldCall::waitAt(const std::string& call) const { return call + ":wait:" + marker; }

bool HeldCall::reached(double timeoutSeconds) const {
  return waitUntil([this] { return fileExists(marker); }, timeoutSeconds);
}

void HeldCall::release() const { ::unlink(marker.c_str()); }

}  // namespace arrivo::test
