// Any seven values without a double quote, NUL or Ctrl-Z, written as setup
// writes arrivo.cfg, read back unchanged, and nothing left after the seventh.
//
// The input is the seven values separated by NUL bytes (NUL cannot stand in
// a value, so it is free to mark their ends); double quotes and byte 26 are
// dropped; missing values are empty and anything after the seventh is unused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "config/config.h"
#include "support/input_text.h"
#include "text/quoted_file.h"

namespace {

void fieldsOf(arrivo::Config& config, std::string* (&fields)[7]) {
  fields[0] = &config.bbsName;
  fields[1] = &config.sysopName;
  fields[2] = &config.usersPath;
  fields[3] = &config.monoPath;
  fields[4] = &config.ansiPath;
  fields[5] = &config.sinceDate;
  fields[6] = &config.nameChoice;
}

arrivo::Config configFrom(const std::uint8_t* data, std::size_t size) {
  arrivo::Config config;
  std::string* fields[7];
  fieldsOf(config, fields);
  std::size_t field = 0;
  for (std::size_t i = 0; i < size && field < 7; ++i) {
    const std::uint8_t byte = data[i];
    if (byte == 0) {
      ++field;
    } else if (byte != '"' && byte != 26) {
      *fields[field] += static_cast<char>(byte);
    }
  }
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  arrivo::Config written = configFrom(data, size);
  const std::string text = arrivo::configFileText(written);

  arrivo::InputFile file = arrivo::test::inputFromText(text);
  arrivo::Config read;
  std::string reason;
  if (!arrivo::fuzz::succeeds([&] { read = arrivo::readConfigFrom(file); }, &reason)) {
    arrivo::fuzz::broken("arrivo.cfg as written cannot be read back: " + reason);
  }
  std::string* before[7];
  std::string* after[7];
  fieldsOf(written, before);
  fieldsOf(read, after);
  for (std::size_t i = 0; i < 7; ++i) {
    arrivo::fuzz::require(*before[i] == *after[i], "a value read back differs from the value written");
  }
  arrivo::fuzz::require(arrivo::atEndOfFile(file), "bytes left after the seventh value");
  return 0;
}
