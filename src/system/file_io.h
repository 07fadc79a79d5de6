// Every call the program makes on files goes through here: open, inspect,
// read, write, sync, close and remove. Each call is checked, and a failure
// names the file as the caller describes it ("the user file USERS.DAT") and
// gives the system's reason. A full disk must end on the error screen, never
// be reported as done.
//
// Nothing here waits without looking at the signals: files are opened
// non-blocking, and a read or write that would wait on a pipe or a device
// waits in waitFor, which a signal ends at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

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

// What the system says of a file.
struct FileInfo {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;  // type and permission bits
  uid_t owner = 0;
  gid_t group = 0;
  long long size = 0;
};
bool isRegular(const FileInfo& info);
// The same file: the same device and inode, whatever names lead to it.
bool sameFile(const FileInfo& a, const FileInfo& b);

FileInfo inspect(const FileHandle& file, const std::string& what);
// The file that path leads to, symbolic links followed; nothing when no file
// is there (also when a directory on the way is missing).
std::optional<FileInfo> inspectPath(const std::string& path, const std::string& what);

// Opens for reading only. Nothing is created, and a FIFO or a device named by
// mistake does not hold up the open.
FileHandle openForReading(const std::string& path, const std::string& what);
// Opens for reading; anything but a regular file (a directory, a device, a
// FIFO) is a failure.
FileHandle openRegularForReading(const std::string& path, const std::string& what);
// Opens for writing, creating the file (0666 less the umask) when missing.
// Nothing is emptied: see emptyFile.
FileHandle openForWriting(const std::string& path, const std::string& what);
// Cuts a regular file to nothing; other kinds of file have nothing to cut.
// An empty file is left alone: ext4 takes a truncate to zero, even of an
// empty file, as a file being replaced, and then writes what follows out to
// the disk as soon as it is closed.
void emptyFile(const FileHandle& file, const std::string& what);

// Reads what is there, up to size bytes; 0 only at the end of the file.
std::size_t readSome(const FileHandle& file, char* buffer, std::size_t size, const std::string& what);
// Reads up to size bytes at offset; less only at the end of the file.
std::size_t readAt(const FileHandle& file, char* buffer, std::size_t size, long long offset,
                   const std::string& what);
// Writes every byte.
void writeAll(int fd, std::string_view data, const std::string& what);
inline void writeAll(const FileHandle& file, std::string_view data, const std::string& what) {
  writeAll(file.fd, data, what);
}
// Has the file's data reach the disk.
void syncFile(const FileHandle& file, const std::string& what);
// Closes and checks: on some file systems a failed close is the first sign of
// a lost write.
void closeChecked(FileHandle& file, const std::string& what);
void removeFile(const std::string& path, const std::string& what);

// A descriptor of our own for writing to what fd leads to, when that is a
// pipe or a terminal that may stall, opened non-blocking so that a write to
// it never waits outside waitFor; the shared descriptor's flags, which the
// calling shell sees too, are left alone. Empty when fd leads elsewhere (a
// regular file never stalls) or cannot be reopened.
FileHandle reopenForWritingWithoutBlocking(int fd);

// Writes what can be written without waiting, and drops the rest. For last
// words on a way out that must not stall.
void writeWithoutWaiting(int fd, std::string_view data) noexcept;

}  // namespace arrivo
