// The host BBS's user file: a plain run of 256-byte records, no header. The
// host may be writing it while we read, so it is opened read-only with no
// lock of any kind and read block by block as the scan reaches its records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <experimental/simd>
#include <string>
#include <string_view>
#include <vector>

#include "system/file_io.h"

namespace arrivo {

inline constexpr std::size_t kRecordSize = 256;
// Records beyond this (after rounding the count half to even) are refused.
inline constexpr std::int64_t kMaxRecords = 32'767;
// The most read from the user file at once; memory stays this size whatever
// the file's length.
inline constexpr std::size_t kUserBlockSize = std::size_t{64} * 1024;

struct UserRecord {
  std::array<char, kRecordSize> bytes{};
};
// Records are read straight into an array of them.
static_assert(sizeof(UserRecord) == kRecordSize);

// Where a NUL-ended text field sits in a record.
struct UserField {
  std::size_t offset;
  std::size_t size;
  const char* name;
};
inline constexpr UserField kRealName{0, 31, "realName"};
inline constexpr UserField kCity{47, 31, "city"};
inline constexpr UserField kFirstCall{100, 9, "firstCall"};
inline constexpr UserField kAlias{200, 31, "alias"};

// The user file's length. The record count is bytes / 256 with its
// fraction, kept as the exact byte count so that no rounding enters the
// percentage.
struct UserFileLength {
  std::int64_t bytes = 0;
};
inline std::int64_t wholeRecords(UserFileLength length) { return length.bytes / static_cast<std::int64_t>(kRecordSize); }

// The record count taken to the nearest whole number, an exact half to the
// even neighbour.
std::int64_t roundedRecords(UserFileLength length);

struct UserFile {
  FileHandle handle;
  std::string label;
  UserFileLength length;          // when it was opened
  std::vector<UserRecord> block;  // kUserBlockSize bytes, NUL past the end of the file
  std::int64_t blockStart = -1;   // file offset of block[0]; -1 before the first read
};

// Opens the user file once, read-only and without a lock, and takes its
// length from what was opened. A path that names no existing regular file,
// and a file of more than 32,767 records (rounded half to even), are
// failures; nothing is ever created.
UserFile openUserFile(const std::string& usersPath);
// Record n (from 1). Bytes missing because the file is shorter than the
// record read as NUL, so a record wholly past the end has four empty fields.
// The record stays valid until the next read from the same file.
const UserRecord& readUserRecord(UserFile& file, std::int64_t n);
void closeUserFile(UserFile& file);

// The text of a field, and whether it is plain: holds neither a double quote
// nor a byte 26, the two bytes that a work-file line writes another way.
struct FieldText {
  std::string_view text;
  bool plain = false;
};

// A field is looked at through this many bytes from its start, a whole
// number of vector registers; the bytes past the field are the record's. A
// field of up to 16 bytes (the first call) needs only half of them.
inline constexpr std::size_t kFieldWindow = 32;
inline constexpr std::size_t kShortFieldWindow = 16;
static_assert(kRealName.size <= kFieldWindow && kRealName.offset + kFieldWindow <= kRecordSize);
static_assert(kCity.size <= kFieldWindow && kCity.offset + kFieldWindow <= kRecordSize);
static_assert(kFirstCall.size <= kFieldWindow && kFirstCall.offset + kFieldWindow <= kRecordSize);
static_assert(kAlias.size <= kFieldWindow && kAlias.offset + kFieldWindow <= kRecordSize);

// Where the first NUL is, and the first double quote or byte 26, among the
// window's bytes; the window's size where there is none.
struct FieldStops {
  std::size_t nul;
  std::size_t quoteOrEndOfText;
};

// Whether this machine works on 16 bytes or more at once: where it does, a
// field's window is looked at whole.
inline constexpr bool kByteVectors = std::experimental::native_simd<unsigned char>::size() >= 16;

// The two ways to find the stops, each built on every machine so that each
// is tested everywhere against the other. With byte vectors, the window is
// one vector of bytes, compared with each stop byte in a single step.
template <std::size_t Window>
[[gnu::always_inline]] inline FieldStops findFieldStopsAsVector(const char* window) {
  namespace stdx = std::experimental;
  using Bytes = stdx::fixed_size_simd<unsigned char, Window>;
  const Bytes bytes(reinterpret_cast<const unsigned char*>(window), stdx::element_aligned);
  const auto nuls = bytes == Bytes(0);
  const auto stops = bytes == Bytes(static_cast<unsigned char>('"')) || bytes == Bytes(26);
  return {stdx::any_of(nuls) ? static_cast<std::size_t>(stdx::find_first_set(nuls)) : Window,
          stdx::any_of(stops) ? static_cast<std::size_t>(stdx::find_first_set(stops)) : Window};
}

// Without them: one pass with no early exit and byte-sized positions, which
// a compiler for a machine of 32-bit words does best with.
template <std::size_t Window>
[[gnu::always_inline]] inline FieldStops findFieldStopsInOnePass(const char* window) {
  static_assert(Window < 256, "a position must fit in a byte");
  constexpr auto kEnd = static_cast<unsigned char>(Window);
  unsigned char nul = kEnd;
  unsigned char quoteOrEndOfText = kEnd;
  for (unsigned char i = 0; i < kEnd; ++i) {
    const auto byte = static_cast<unsigned char>(window[i]);
    const unsigned char atNul = byte == 0 ? i : kEnd;
    const unsigned char atQuoteOrEndOfText = byte == '"' || byte == 26 ? i : kEnd;
    nul = atNul < nul ? atNul : nul;
    quoteOrEndOfText = atQuoteOrEndOfText < quoteOrEndOfText ? atQuoteOrEndOfText : quoteOrEndOfText;
  }
  return {nul, quoteOrEndOfText};
}

template <std::size_t Window>
[[gnu::always_inline]] inline FieldStops findFieldStops(const char* window) {
  if constexpr (kByteVectors) {
    return findFieldStopsAsVector<Window>(window);
  } else {
    return findFieldStopsInOnePass<Window>(window);
  }
}

// The failures of userField, out of line.
[[noreturn]] void failForAnotherField(UserField field);
[[noreturn]] void failForNoNul(const UserFile& file, std::int64_t n, UserField field);

// The text of a field of record n, the bytes before its first NUL, seen in
// place in the record; a field without its NUL is a failure that names the
// record. The bytes after the NUL, and those past the field, count for
// nothing. Inline, as the scan takes three fields of every record.
[[gnu::always_inline]] inline FieldText userField(const UserFile& file, std::int64_t n, const UserRecord& record, UserField field) {
  if (field.size > kFieldWindow || field.offset + kFieldWindow > kRecordSize) failForAnotherField(field);
  const char* bytes = record.bytes.data() + field.offset;
  const FieldStops stops = field.size <= kShortFieldWindow ? findFieldStops<kShortFieldWindow>(bytes)
                                                           : findFieldStops<kFieldWindow>(bytes);
  if (stops.nul >= field.size) failForNoNul(file, n, field);
  return {std::string_view(bytes, stops.nul), stops.quoteOrEndOfText > stops.nul};
}

}  // namespace arrivo
