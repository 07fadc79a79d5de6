// Files for the layers above: open, look at, read, write, sync, close and
// remove. Together with replace_file.h, directory_lock.h, signals.h and
// terminal.h this is the one door to the operating system: nothing outside
// src/system/ makes a system call, and every call here goes through os()
// (os.h) under one rule (retry.h): EINTR and EAGAIN are tried again after a
// look at the signals; any other failure is a Failure whose reason names the
// file by the caller's label ("the user file USERS.DAT") and gives the
// system's reason. A full disk must end on the error screen, never be
// reported as done.
//
// Nothing here waits without looking at the signals: files are opened
// non-blocking, and a read or write that would wait on a pipe or a device
// waits in waitFor, which a signal ends at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/file_info.h"
#include "system/posix.h"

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

// What the system says of a file (FileInfo, file_info.h).
bool isRegular(const FileInfo& info);
bool isSymbolicLink(const FileInfo& info);
bool isDirectory(const FileInfo& info);
// The same file: the same device and inode, whatever names lead to it.
// Only as true as the two looks: a device and inode name a file while
// something holds it open or it keeps a name, and a number freed by a file
// that another process replaced may be given to the next new file.
bool sameFile(const FileInfo& a, const FileInfo& b);

// How a message names the directory path: "the current directory", or "the
// directory display".
std::string directoryLabel(const std::string& path);

// A path as its directory and the name in it: "display/BULLET8.BBS" is
// "display" and "BULLET8.BBS", "USERS.DAT" is "." and "USERS.DAT", "/x" is
// "/" and "x". On Windows '\' separates as well as '/', and a drive comes
// before them: "C:\BBS\X" is "C:\BBS" and "X", "C:\X" is "C:\" and "X",
// "C:X" (X in drive C's current directory) is "C:" and "X".
struct SplitPath {
  std::string directory;
  std::string name;
};
SplitPath splitPath(const std::string& path);
// The path of name in directory, as splitPath takes it apart again.
std::string joinPath(const std::string& directory, const std::string& name);
// A path that does not start from the current directory: "/..." on a POSIX
// system; a drive, a share or "\..." on Windows.
bool isAbsolutePath(const std::string& path);

// The file open in file.
FileInfo fileInfoOf(const FileHandle& file, const std::string& label);
// The same, or nothing (errno says why) where the system cannot tell, for
// callers to whom that is no failure.
std::optional<FileInfo> tryFileInfoOf(const FileHandle& file);
// The file that path names, relative to the directory open in dir (or the
// current directory for kCurrentDirectory); a final symbolic link is followed
// or not as asked. Nothing when no file is there (also when a directory on
// the way is missing).
enum class FinalLink { followed, notFollowed };
inline constexpr int kCurrentDirectory = -100;  // AT_FDCWD
std::optional<FileInfo> lookUp(int dir, const std::string& path, FinalLink finalLink, const std::string& label);
// The same, or nothing whatever the reason, for callers to whom a failed
// look is no failure.
std::optional<FileInfo> tryLookUp(int dir, const std::string& path, FinalLink finalLink);

// An open that may fail in an expected way: the descriptor, or the errno.
// O_CLOEXEC and O_NOCTTY are always added, and O_NONBLOCK unless flags hold
// O_PATH, so that a FIFO or a device named by mistake does not hold up the
// open or a later read.
struct Opened {
  FileHandle file;
  int error = 0;
  // No file at the name (ENOENT, or ENOTDIR for a file on the way).
  bool missing() const;
  // A symbolic link at the name, which the open was not to follow (ELOOP).
  bool aLink() const;
};
Opened tryOpen(int dir, const std::string& path, int flags, mode_t mode = 0);
// The same, failing with "cannot open <label>: <reason>".
FileHandle openOrFail(int dir, const std::string& path, int flags, const std::string& label, mode_t mode = 0);

// The opens of the layers above, by what they are for. For reading, with a
// final symbolic link followed or not; nothing is created.
Opened tryOpenToRead(int dir, const std::string& path, FinalLink finalLink = FinalLink::followed);
FileHandle openToRead(int dir, const std::string& path, const std::string& label,
                      FinalLink finalLink = FinalLink::followed);
// A file of our own, for writing: made (0666 less the umask) where no file is
// there, a symbolic link at the name never followed; nothing in it changed.
Opened tryOpenOwnFileToWrite(int dir, const std::string& path);

// Cuts a regular file to nothing, unless it is empty already: a truncate,
// even to the size a file has, makes some file systems write it out at close.
void emptyUnlessEmpty(const FileHandle& file, const std::string& label);

// Reads what is there, up to size bytes; 0 only at the end of the file.
std::size_t readSome(const FileHandle& file, char* buffer, std::size_t size, const std::string& label);
// Reads up to size bytes at offset; less only at the end of the file.
std::size_t readAt(const FileHandle& file, char* buffer, std::size_t size, long long offset,
                   const std::string& label);
// Writes every byte.
void writeAll(int fd, std::string_view data, const std::string& label);
inline void writeAll(const FileHandle& file, std::string_view data, const std::string& label) {
  writeAll(file.fd, data, label);
}
// Has the file's data (or a directory's names) reach the disk.
void syncFile(const FileHandle& file, const std::string& label);
// Closes and checks: on some file systems a failed close is the first sign of
// a lost write.
void closeChecked(FileHandle& file, const std::string& label);
// Removes the name path in the directory open in dir (kCurrentDirectory for
// the current one).
void removeName(int dir, const std::string& path, const std::string& label);

// The kind of kernel interface file system (proc, sysfs, debugfs, cgroup and
// the like) that holds the file open in file, whose files are settings of the
// running system and no place for ours; nothing for an ordinary file system
// (a disk, tmpfs, FUSE, a network share).
std::optional<std::string> kernelInterfaceFileSystem(const FileHandle& file, const std::string& label);
// A failure when the directory open in directory is on one, for a file of
// ours that label names.
void refuseKernelFileSystem(const FileHandle& directory, const std::string& label);

// What a look at keyboard input gives without waiting: count bytes (more than
// 0); or the end of input (ended); or nothing yet (neither); or a failed read
// (error, as a terminal that went away gives EIO).
struct KeysRead {
  std::size_t count = 0;
  bool ended = false;
  int error = 0;
};
KeysRead readWhatIsWaiting(int fd, char* buffer, std::size_t size);

// A descriptor of our own for what fd leads to, when that is a pipe or a
// terminal that may stall, opened for access non-blocking, so that a call on
// it never waits outside waitFor, where a signal ends every wait; the shared
// descriptor's flags, which the calling shell sees too, are left alone. Empty when fd leads elsewhere (a regular
// file never stalls) or cannot be reopened.
enum class Access { reading, writing };
FileHandle reopenWithoutBlocking(int fd, Access access);

// Writes what can be written without waiting, and drops the rest. For last
// words on a way out that must not stall.
void writeWithoutWaiting(int fd, std::string_view data) noexcept;

// Puts /dev/null on any of descriptors 0, 1 and 2 that the caller left
// closed, before anything else is opened: such a descriptor would be handed
// to the next file we open, and the screen would then be written into a work
// file or a bulletin.
void reserveStandardStreams() noexcept;

}  // namespace arrivo
