// How the scan target turns its input into a configuration and a user file,
// shared with the seed generator that builds inputs the other way round.
//
//   byte 0      nameChoice: kNameChoices[byte % 8]
//   byte 1      the user file is the rest of the input this many times over:
//               1 + byte % 4, so that more than 125 users can be new; or,
//               for the two bytes of kManyCopies, 5 times (past the first
//               64 KiB block of the user file) or 30 times (1,920 new users
//               from 64 new records: past the first 64 KiB block of a work
//               file, with a line split between two blocks)
//   byte 2      length of sinceDate: byte % 9
//   bytes 3-10  sinceDate's bytes, each made printable (kept when it is a
//               printable byte other than the double quote)
//   byte 11     the shape of the files around the run: an index into the
//               shapes of run_shapes.h, modulo their number
//   byte 12     the kind of call made to fail: 0 for none, else an index
//               into failingKinds() (memory_faults.h) once 1 is taken off,
//               modulo their number
//   byte 13     which call of that kind fails: 1 + byte
//   byte 14     its errno: an index into the kind's errnos, modulo their
//               number
//   the rest    the user file's bytes, at most kMaxUserBytes of them
//
// The configuration's other values are fixed and printable (the shape may
// give the files other paths); every value can be written to arrivo.cfg and
// read back unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config.h"
#include "scan/user_file.h"
#include "text/text.h"

namespace arrivo::fuzz {

inline constexpr std::array<std::string_view, 8> kNameChoices = {"R", "r", "A", "a", "", "X", "R ", "Alias"};
inline constexpr std::size_t kMaxCopies = 4;
struct ManyCopies {
  std::uint8_t byte;
  std::size_t copies;
};
inline constexpr std::array<ManyCopies, 2> kManyCopies = {{{0xFE, 5}, {0xFF, 30}}};
inline constexpr std::size_t kSinceBytes = 8;
inline constexpr std::size_t kHeaderSize = 3 + kSinceBytes + 4;
inline constexpr std::size_t kMaxUserBytes = 64 * kRecordSize;
// The number of shapes of the files around a run (run_shapes.h).
inline constexpr std::size_t kShapeCount = 29;

inline constexpr const char* kUsersName = "USERS.DAT";
inline constexpr const char* kMonoName = "NEWUSERS.BBS";
inline constexpr const char* kAnsiName = "NEWUSERS.ANS";
inline constexpr std::string_view kBbsName = "The Fuzzy Board";

// Which call fails, as the input gives it: the numbers are taken modulo
// the lists they index when the fault is planned.
struct FaultChoice {
  std::size_t kind = 0;  // 0: none; else 1 + an index into failingKinds()
  int nth = 1;
  std::size_t error = 0;
};

struct ScanInput {
  Config config;
  std::string userFile;
  std::size_t shape = 0;
  FaultChoice fault;
};

inline char printableByte(std::uint8_t byte) {
  if (byte >= 32 && byte <= 126 && byte != '"') return static_cast<char>(byte);
  const auto mapped = static_cast<char>(32 + byte % 95);
  return mapped == '"' ? '\'' : mapped;
}

inline ScanInput scanInputFrom(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, kHeaderSize> header{};
  for (std::size_t i = 0; i < kHeaderSize && i < size; ++i) header[i] = data[i];
  ScanInput input;
  input.config.bbsName = std::string(kBbsName);
  input.config.sysopName = "Sam Sysop";
  input.config.usersPath = kUsersName;
  input.config.monoPath = kMonoName;
  input.config.ansiPath = kAnsiName;
  input.config.nameChoice = std::string(kNameChoices[header[0] % kNameChoices.size()]);
  std::size_t copies = 1 + header[1] % kMaxCopies;
  for (const ManyCopies& many : kManyCopies) {
    if (header[1] == many.byte) copies = many.copies;
  }
  const std::size_t sinceSize = header[2] % (kSinceBytes + 1);
  for (std::size_t i = 0; i < sinceSize; ++i) input.config.sinceDate += printableByte(header[3 + i]);
  input.shape = header[3 + kSinceBytes];
  input.fault = {header[4 + kSinceBytes], 1 + header[5 + kSinceBytes], header[6 + kSinceBytes]};

  if (size > kHeaderSize) {
    const std::size_t userBytes = size - kHeaderSize < kMaxUserBytes ? size - kHeaderSize : kMaxUserBytes;
    const std::string once(reinterpret_cast<const char*>(data + kHeaderSize), userBytes);
    for (std::size_t i = 0; i < copies; ++i) input.userFile += once;
  }
  return input;
}

// The input that scanInputFrom turns into this name choice (an index into
// kNameChoices), number of copies (1 to kMaxCopies, or one of kManyCopies),
// since date (printable, at most 8 bytes), user file, shape (an index into
// the shapes) and failing call.
inline std::string scanInputBytes(std::size_t nameChoice, std::size_t copies, std::string_view sinceDate,
                                  std::string_view userFile, std::size_t shape = 0, FaultChoice fault = {}) {
  std::string bytes;
  bytes += static_cast<char>(nameChoice);
  std::uint8_t copiesByte = static_cast<std::uint8_t>(copies - 1);
  for (const ManyCopies& many : kManyCopies) {
    if (copies == many.copies) copiesByte = many.byte;
  }
  bytes += static_cast<char>(copiesByte);
  bytes += static_cast<char>(sinceDate.size());
  std::string since(sinceDate);
  since.resize(kSinceBytes, ' ');
  bytes += since;
  bytes += static_cast<char>(shape);
  bytes += static_cast<char>(fault.kind);
  bytes += static_cast<char>(fault.nth - 1);
  bytes += static_cast<char>(fault.error);
  bytes += userFile;
  return bytes;
}

}  // namespace arrivo::fuzz
