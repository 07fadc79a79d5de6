/*
 * Reads the user file's fixed-size records through one block held in memory. openUserFile comes
 * first and sets the handle, label and length; readUserRecord then serves records numbered from 1,
 * refilling the block when the wanted one lies outside it, and closeUserFile drops the block.
 */
#include "scan/user_file.h"

#include <cstring>

#include "config/run_files.h"
#include "system/failure.h"

namespace arrivo {

void failForAnotherField(UserField field) { fail(std::string(field.name) + " is not a field of a user record"); }

void failForNoNul(const UserFile& file, std::int64_t n, UserField field) {
  fail("record " + std::to_string(n) + " of " + file.label + ": its " + field.name + " field (" +
       std::to_string(field.size) + " bytes at offset " + std::to_string(field.offset) + ") holds no NUL byte");
}

// Rounds to the nearest count, a tie going to the even one: with 256-byte records, 384 bytes (1.5)
// give 2, and 640 bytes (2.5) also give 2.
std::int64_t roundedRecords(UserFileLength length) {
  constexpr auto kSize = static_cast<std::int64_t>(kRecordSize);
  const std::int64_t whole = length.bytes / kSize;
  const std::int64_t rest = length.bytes % kSize;
  const bool up = rest * 2 > kSize || (rest * 2 == kSize && whole % 2 == 1);
  return up ? whole + 1 : whole;
}

UserFile openUserFile(const std::string& usersPath) {
  UserFile file;
  file.label = userFileLabel(usersPath);
  Opened opened = tryOpenToRead(kCurrentDirectory, usersPath);
  if (opened.error != 0) {
    // A socket refuses to be opened; say what it is rather than why.
    const std::optional<FileInfo> there = lookUp(kCurrentDirectory, usersPath, FinalLink::followed, file.label);
    if (there && !isRegular(*there)) fail(file.label + " is not a regular file");
    failWithError("cannot open " + file.label, opened.error);
  }
  file.handle = std::move(opened.file);
  // Type and length come from the open handle, not the path, so they describe the very file that
  // will be read.
  const FileInfo info = fileInfoOf(file.handle, file.label);
  if (!isRegular(info)) fail(file.label + " is not a regular file");
  file.length = UserFileLength{info.size};
  if (roundedRecords(file.length) > kMaxRecords)
    fail(file.label + " holds more than " + std::to_string(kMaxRecords) + " records");
  return file;
}

// The reference points into file.block: a later call may overwrite it and closeUserFile ends it,
// so finish with one record before asking for the next.
const UserRecord& readUserRecord(UserFile& file, std::int64_t n) {
  if (n < 1) fail("record number " + std::to_string(n) + " does not exist");
  constexpr auto kSize = static_cast<std::int64_t>(kRecordSize);
  constexpr auto kBlock = static_cast<std::int64_t>(kUserBlockSize);
  const std::int64_t offset = (n - 1) * kSize;
  if (file.blockStart < 0 || offset < file.blockStart || offset + kSize > file.blockStart + kBlock) {
    // The block starts at this record, so one read serves the records that
    // follow it; what the file no longer holds is NUL.
    file.block.resize(kUserBlockSize / kRecordSize);
    auto* bytes = reinterpret_cast<char*>(file.block.data());
    const std::size_t got = readAt(file.handle, bytes, kUserBlockSize, offset, file.label);
    std::memset(bytes + got, 0, kUserBlockSize - got);
    file.blockStart = offset;
  }
  return file.block[static_cast<std::size_t>((offset - file.blockStart) / kSize)];
}

void closeUserFile(UserFile& file) {
  closeChecked(file.handle, file.label);
  file.block.clear();
  file.block.shrink_to_fit();
  // A negative start marks the block as empty, so a later read cannot take it for loaded.
  file.blockStart = -1;
}

}  // namespace arrivo
