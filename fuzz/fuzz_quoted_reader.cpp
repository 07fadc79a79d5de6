// Arbitrary bytes as a quoted-value file: read value after value to the end,
// and as arrivo.cfg, both held in memory and read from the disk. No crash,
// no hang, no read outside the bytes given; the only failure is the
// program's own, and every way of reading agrees.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "config/config.h"
#include "support/input_text.h"
#include "support/scratch.h"
#include "text/quoted_file.h"

namespace {

using arrivo::fuzz::require;

// Reads values until the file ends or a read fails. Every read must take at
// least one byte, so the loop ends after at most one read per byte.
std::vector<std::string> readAllValues(const std::string& bytes) {
  arrivo::InputFile file = arrivo::test::inputFromText(bytes);
  std::vector<std::string> values;
  while (!arrivo::atEndOfFile(file)) {
    const std::size_t before = file.position;
    std::string value;
    if (!arrivo::fuzz::succeeds([&] { value = arrivo::readQuotedValue(file); })) {
      // A read fails only where nothing but spaces is left before the end.
      const std::size_t end = std::min(bytes.find('\x1a', before), bytes.size());
      for (std::size_t i = before; i < end; ++i) require(bytes[i] == ' ', "a read failed before the end of the file");
      break;
    }
    require(file.position <= bytes.size(), "read position past the end of the bytes");
    require(file.position > before, "a read consumed nothing");
    require(bytes.find('\x1a', before) >= file.position, "a read went past a Ctrl-Z");
    // A value is made of bytes its read consumed, less the dropped ones.
    require(value.size() <= file.position - before, "a value longer than the bytes it was read from");
    require(value.find('\0') == std::string::npos, "a NUL byte kept in a value");
    values.push_back(std::move(value));
  }
  return values;
}

const std::string* field(const arrivo::Config& config, std::size_t i) {
  const std::string* fields[] = {&config.bbsName,  &config.sysopName, &config.usersPath, &config.monoPath,
                                  &config.ansiPath, &config.sinceDate, &config.nameChoice};
  return fields[i];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  arrivo::fuzz::scratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // arrivo.cfg skips a UTF-8 byte-order mark at its very start; the same
  // reads of the rest must give its values.
  const bool mark = bytes.starts_with("\xEF\xBB\xBF");
  const std::vector<std::string> values = readAllValues(mark ? bytes.substr(3) : bytes);

  arrivo::InputFile file = arrivo::test::inputFromText(bytes);
  arrivo::Config config;
  const bool read = arrivo::fuzz::succeeds([&] { config = arrivo::readConfigFrom(file); });
  require(read == (values.size() >= 7), "arrivo.cfg read with fewer than seven values, or refused with seven");
  if (read) {
    require(config.byteOrderMark == mark, "a byte-order mark noted where there was none, or missed");
    for (std::size_t i = 0; i < 7; ++i)
      require(*field(config, i) == values[i], "arrivo.cfg differs from the same reads");
  }

  // The same bytes as arrivo.cfg on the disk, read block by block.
  arrivo::test::writeFile(arrivo::kConfigFileName, bytes);
  arrivo::Config fromDisk;
  const bool readFromDisk = arrivo::fuzz::succeeds([&] { fromDisk = arrivo::readConfig(); });
  require(readFromDisk == read, "arrivo.cfg on the disk read differently from the same bytes in memory");
  if (readFromDisk) {
    for (std::size_t i = 0; i < 7; ++i) {
      require(*field(fromDisk, i) == *field(config, i), "arrivo.cfg on the disk differs from the same bytes in memory");
    }
  }
  return 0;
}
