#include "scan/user_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/failure.h"

namespace arrivo {

namespace {

// Opens the user file for reading only, never creating it. O_NONBLOCK keeps
// the open itself from waiting on a FIFO or a device named by mistake; such a
// path is refused right after. For a regular file the flag is taken off again
// so that no read can ever return EAGAIN.
FileHandle openShared(const std::string& path) {
  FileHandle file;
  for (;;) {
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd >= 0) break;
    if (errno != EINTR) failWithErrno("cannot open the user file " + path);
    checkInterrupt();
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) failWithErrno("cannot measure the user file " + path);
  if (!S_ISREG(info.st_mode)) fail("the user file " + path + " is not a regular file");
  int flags = ::fcntl(file.fd, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    failWithErrno("cannot set up reading of the user file " + path);
  return file;
}

}  // namespace

std::string_view userField(const UserRecord& record, UserField field) {
  const auto* start = reinterpret_cast<const char*>(record.bytes.data() + field.offset);
  const void* nul = std::memchr(start, 0, field.size);
  if (nul == nullptr)
    fail("the field at offset " + std::to_string(field.offset) + " of a user record holds no NUL byte");
  return {start, static_cast<std::size_t>(static_cast<const char*>(nul) - start)};
}

std::int64_t roundedRecords(RecordCount count) {
  constexpr auto kSize = static_cast<std::int64_t>(kRecordSize);
  std::int64_t whole = count.fileBytes / kSize;
  std::int64_t rest = count.fileBytes % kSize;
  bool up = rest * 2 > kSize || (rest * 2 == kSize && whole % 2 == 1);
  return up ? whole + 1 : whole;
}

RecordCount countUserRecords(const std::string& usersPath) {
  FileHandle file = openShared(usersPath);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) failWithErrno("cannot measure the user file " + usersPath);
  RecordCount count{static_cast<std::int64_t>(info.st_size)};
  closeChecked(file, usersPath);
  if (roundedRecords(count) > kMaxRecords)
    fail("the user file " + usersPath + " holds more than " + std::to_string(kMaxRecords) + " records");
  return count;
}

UserFile openUserFile(const std::string& usersPath) {
  UserFile file;
  file.handle = openShared(usersPath);
  file.path = usersPath;
  return file;
}

const UserRecord& readUserRecord(UserFile& file, std::int64_t n) {
  if (n < 1) fail("record number " + std::to_string(n) + " does not exist");
  constexpr auto kSize = static_cast<std::int64_t>(kRecordSize);
  constexpr auto kBlock = static_cast<std::int64_t>(kUserBlockSize);
  std::int64_t offset = (n - 1) * kSize;
  if (file.blockStart < 0 || offset < file.blockStart || offset + kSize > file.blockStart + kBlock) {
    // The block starts at this record, so one read serves the records that
    // follow it; what the file no longer holds is NUL.
    file.block.resize(kUserBlockSize / kRecordSize);
    auto* bytes = reinterpret_cast<char*>(file.block.data());
    std::size_t got = readAt(file.handle.fd, bytes, kUserBlockSize, offset, file.path);
    std::memset(bytes + got, 0, kUserBlockSize - got);
    file.blockStart = offset;
  }
  return file.block[static_cast<std::size_t>((offset - file.blockStart) / kSize)];
}

void closeUserFile(UserFile& file) {
  closeChecked(file.handle, file.path);
  file.block.clear();
  file.block.shrink_to_fit();
  file.blockStart = -1;
}

}  // namespace arrivo
