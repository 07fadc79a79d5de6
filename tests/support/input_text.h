// A quoted-value file held in memory, for the tests of the reading rules.
#pragma once

#include <string>
#include <utility>

#include "text/quoted_file.h"

namespace arrivo::test {

inline InputFile inputFromText(std::string content) {
  InputFile file;
  file.label = "(text)";
  file.buffer = std::move(content);
  return file;
}

}  // namespace arrivo::test
