// What the system says of a file: what fstat and statAt give through the
// door (os.h), and what the layers above look at (file_io.h). In types as
// wide on every system: a Windows file index has 64 bits, where its C
// library's st_ino has 16.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace arrivo {

struct FileInfo {
  std::uint64_t device = 0;  // the file system that holds it
  std::uint64_t inode = 0;   // the file within it
  mode_t mode = 0;           // type (S_IF...) and permission bits
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t links = 0;
  long long size = 0;
  // When its content last changed, in nanoseconds, by the clock of the
  // file system that holds it (a file server's, on a network share).
  std::int64_t modifiedNs = 0;
};

}  // namespace arrivo
