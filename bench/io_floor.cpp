// The floor for a whole run of arrivo: the file I/O that any program doing
// arrivo's job must do, and nothing else.
//
//   io_floor USERS.DAT SELECTED MONO_BYTES ANSI_BYTES
//
//  - reads the user file once, 64 KiB at a time;
//  - writes the three work files' bytes, SELECTED lines of a name, a city and
//    a first call each, in 64 KiB blocks, and closes them;
//  - writes a MONO and an ANSI bulletin of the given sizes, each to a new
//    file that is fsync'd and then renamed over the old one;
//  - deletes the three work files.
// The steps come in arrivo's order, so that the kernel sees the same files
// alive at each fsync. No byte is looked at: what this costs is the system
// calls, the page cache and the start of a program that needs only the C
// library. run_bench.sh times it beside arrivo on the same file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "scan/arrivals.h"
#include "text/quoted_file.h"

namespace {

constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
char block[kBlockSize];

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "io_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void writeAll(int fd, std::size_t bytes, const char* what) {
  while (bytes > 0) {
    const std::size_t chunk = bytes < kBlockSize ? bytes : kBlockSize;
    const ssize_t n = ::write(fd, block, chunk);
    if (n <= 0) die(what);
    bytes -= static_cast<std::size_t>(n);
  }
}

void readWhole(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, block, kBlockSize, offset);
    if (n < 0) die(path);
    if (n == 0) break;
    offset += n;
  }
  ::close(fd);
}

// A work file is new each run (arrivo deletes its own at the end), so it is
// created, never truncated.
void writeWorkFile(const char* name, std::size_t bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) die(name);
  writeAll(fd, bytes, name);
  if (::close(fd) != 0) die(name);
}

void replaceBulletin(const char* temporary, const char* target, std::size_t bytes) {
  const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die(temporary);
  writeAll(fd, bytes, temporary);
  if (::fsync(fd) != 0) die(temporary);
  if (::close(fd) != 0) die(temporary);
  if (::rename(temporary, target) != 0) die(target);
}

std::size_t count(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != 0) {
    std::fprintf(stderr, "io_floor: not a count: %s\n", text);
    std::exit(2);
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s USERS.DAT SELECTED MONO_BYTES ANSI_BYTES\n", argv[0]);
    return 2;
  }
  const std::size_t selected = count(argv[2]);

  readWhole(argv[1]);
  std::memset(block, ' ', kBlockSize);
  writeWorkFile("floor1.dat", selected * (arrivo::kNameWidth + arrivo::kQuotedLineFrame));
  writeWorkFile("floor2.dat", selected * (arrivo::kCityWidth + arrivo::kQuotedLineFrame));
  writeWorkFile("floor3.dat", selected * (arrivo::kDateWidth + arrivo::kQuotedLineFrame));
  replaceBulletin(".floor.bbs.new", "floor.bbs", count(argv[3]));
  replaceBulletin(".floor.ans.new", "floor.ans", count(argv[4]));
  for (const char* name : {"floor1.dat", "floor2.dat", "floor3.dat"}) {
    if (::unlink(name) != 0) die(name);
  }
  return 0;
}
