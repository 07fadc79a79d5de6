// Small checked wrappers around POSIX file descriptors. Every write is
// checked to the last byte and every close is checked: a full disk must end
// on the error screen, never be reported as done.
#pragma once

#include <string>
#include <string_view>

namespace arrivo {

// Owns one descriptor; closes it (unchecked) if nobody closed it first.
struct FileHandle {
  int fd = -1;

  FileHandle() = default;
  explicit FileHandle(int descriptor) : fd(descriptor) {}
  FileHandle(FileHandle&& other) noexcept : fd(other.fd) { other.fd = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
};

// Writes every byte, retrying short writes and interrupted calls; fails with
// what and the system's reason otherwise.
void writeAll(int fd, std::string_view data, const std::string& what);

// Closes and checks: on some file systems a failed close is the first sign of
// a lost write.
void closeChecked(FileHandle& file, const std::string& what);

// Reads up to size bytes at offset, retrying interrupted calls; returns the
// number read (less only at the end of the file).
std::size_t readAt(int fd, char* buffer, std::size_t size, long long offset, const std::string& what);

}  // namespace arrivo
