#include "text/quoted_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/failure.h"

namespace arrivo {

namespace {

constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
constexpr int kEndOfText = 26;
constexpr int kEnd = -1;

int openChecked(const std::string& path, int flags, const std::string& what) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EINTR) failWithErrno("cannot open " + what + " " + path);
    checkInterrupt();
  }
}

void writePending(OutputFile& file) {
  if (file.pending.empty()) return;
  writeAll(file.handle.fd, file.pending, file.path);
  file.pending.clear();
}

int peekByte(InputFile& file) {
  if (file.ended) return kEnd;
  if (file.position >= file.buffer.size()) {
    if (file.handle.fd < 0) {
      file.ended = true;
      return kEnd;
    }
    file.buffer.resize(kBlockSize);
    for (;;) {
      ssize_t n = ::read(file.handle.fd, file.buffer.data(), kBlockSize);
      if (n >= 0) {
        file.buffer.resize(static_cast<std::size_t>(n));
        break;
      }
      if (errno != EINTR) failWithErrno("cannot read " + file.path);
      checkInterrupt();
    }
    file.position = 0;
    if (file.buffer.empty()) {
      file.ended = true;
      return kEnd;
    }
  }
  auto byte = static_cast<unsigned char>(file.buffer[file.position]);
  if (byte == kEndOfText) {
    file.ended = true;
    return kEnd;
  }
  return byte;
}

void skipByte(InputFile& file) { ++file.position; }

void trimUnquoted(Text& value) {
  std::size_t start = 0;
  while (start < value.size() && (value[start] == ' ' || value[start] == '\t')) ++start;
  std::size_t end = value.size();
  while (end > start && value[end - 1] == ' ') --end;
  value = value.substr(start, end - start);
}

}  // namespace

OutputFile::~OutputFile() {
  // Unwinding from a failure elsewhere: hand over the complete lines gathered
  // so far; a write error now has nowhere to go. Not when a signal is ending
  // the program: it must end at once, and a write to a stalled pipe would
  // wait for ever.
  if (handle.fd < 0 || pending.empty() || pendingSignal() != 0) return;
  std::size_t done = 0;
  while (done < pending.size()) {
    ssize_t n = ::write(handle.fd, pending.data() + done, pending.size() - done);
    if (n <= 0) break;  // an error, or a signal arrived meanwhile
    done += static_cast<std::size_t>(n);
  }
}

OutputFile openForAppend(const std::string& path) {
  OutputFile file;
  file.path = path;
  file.handle.fd = openChecked(path, O_RDWR | O_CREAT, "for appending");
  struct stat info {};
  if (::fstat(file.handle.fd, &info) != 0) failWithErrno("cannot measure " + path);
  off_t end = info.st_size;
  if (S_ISREG(info.st_mode) && end > 0) {
    off_t tailStart = end > 128 ? end - 128 : 0;
    char tail[128];
    std::size_t got = readAt(file.handle.fd, tail, static_cast<std::size_t>(end - tailStart), tailStart, path);
    for (std::size_t i = 0; i < got; ++i) {
      if (tail[i] == kEndOfText) {
        end = tailStart + static_cast<off_t>(i);
        if (::ftruncate(file.handle.fd, end) != 0) failWithErrno("cannot cut " + path);
        break;
      }
    }
  }
  if (::lseek(file.handle.fd, end, SEEK_SET) < 0) failWithErrno("cannot seek in " + path);
  return file;
}

OutputFile createEmptyFile(const std::string& path) {
  OutputFile file;
  file.path = path;
  file.handle.fd = openChecked(path, O_WRONLY | O_CREAT | O_TRUNC, "for writing");
  return file;
}

char* appendQuotedBlanks(Text& out, std::size_t size) {
  const std::size_t start = out.size();
  out.append(size + 4, ' ');
  char* line = out.data() + start;
  line[0] = '"';
  char* end = line + 1 + size;
  end[0] = '"';
  end[1] = '\r';
  end[2] = '\n';
  return line + 1;
}

void appendQuotedLine(Text& out, std::string_view value) {
  value.copy(appendQuotedBlanks(out, value.size()), value.size());
}

void writeQuotedLine(OutputFile& file, std::string_view value) {
  appendQuotedLine(file.pending, value);
  flushWhenFull(file);
}

void flushFile(OutputFile& file) { writePending(file); }

void flushWhenFull(OutputFile& file) {
  if (file.pending.size() >= kBlockSize) writePending(file);
}

void closeFile(OutputFile& file) {
  writePending(file);
  closeChecked(file.handle, file.path);
}

InputFile openForReading(const std::string& path) {
  InputFile file;
  file.path = path;
  file.handle.fd = openChecked(path, O_RDONLY, "for reading");
  return file;
}

InputFile inputFromText(Text content) {
  InputFile file;
  file.path = "(text)";
  file.buffer = std::move(content);
  return file;
}

void closeFile(InputFile& file) { closeChecked(file.handle, file.path); }

bool atEndOfFile(InputFile& file) { return peekByte(file) == kEnd; }

Text readQuotedValue(InputFile& file) {
  while (peekByte(file) == ' ') skipByte(file);
  if (peekByte(file) == kEnd) fail("read past the end of " + file.path);

  Text value;
  if (peekByte(file) == '"') {
    skipByte(file);
    for (int c = peekByte(file); c != kEnd; c = peekByte(file)) {
      skipByte(file);
      if (c == '"') break;
      if (c != 0) value += static_cast<char>(c);
    }
    while (peekByte(file) == ' ') skipByte(file);
    int c = peekByte(file);
    if (c == ',') {
      skipByte(file);
    } else if (c == '\r') {
      skipByte(file);
      if (peekByte(file) == '\n') skipByte(file);
    }
    return value;
  }

  bool afterDroppedLf = false;
  for (int c = peekByte(file); c != kEnd; c = peekByte(file)) {
    skipByte(file);
    if (c == ',') break;
    if (c == '\r') {
      if (afterDroppedLf) {
        afterDroppedLf = false;
        continue;
      }
      if (peekByte(file) == '\n') skipByte(file);
      break;
    }
    if (c == '\n') {
      afterDroppedLf = true;
      continue;
    }
    afterDroppedLf = false;
    if (c != 0) value += static_cast<char>(c);
  }
  trimUnquoted(value);
  return value;
}

}  // namespace arrivo
