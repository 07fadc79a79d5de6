#include "scan/work_files.h"

#include <cstring>
#include <fcntl.h>

#include "scan/arrivals.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {

namespace {

// Lines are handed to the system in blocks of this size.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

void writePending(WorkFile& file) {
  if (file.pending.empty()) return;
  writeAll(file.handle, file.pending, file.label);
  file.pending.clear();
}

void flushWhenFull(WorkFile& file) {
  if (file.pending.size() >= kBlockSize) writePending(file);
}

}  // namespace

WorkFile::~WorkFile() {
  if (handle.fd < 0 || pending.empty() || recordedSignal() != 0) return;
  writeWithoutWaiting(handle.fd, pending);
}

WorkFiles createWorkFiles(const Config& config) {
  checkWorkFileNames();
  WorkFiles work;
  for (std::size_t i = 0; i < kWorkFileNames.size(); ++i) {
    WorkFile& file = work.files[i];
    file.label = workFileLabel(kWorkFileNames[i]);
    file.handle = openWorkFileForWriting(config, i);
  }
  return work;
}

void appendWorkFileLine(Text& out, std::string_view value, std::size_t width) {
  // The line is laid out in place at the end of the file's buffer, the
  // padding there from the start: no allocation and no copy of the cell for
  // each record.
  char* cell = appendQuotedBlanks(out, width);
  const std::size_t kept = value.size() < width ? value.size() : width;
  if (kept == 0) return;  // an empty view may have no data at all
  std::memcpy(cell, value.data(), kept);
  // Nearly every value holds neither byte; look for them before touching
  // the bytes one by one.
  if (std::memchr(cell, '"', kept) == nullptr && std::memchr(cell, 26, kept) == nullptr) return;
  for (std::size_t i = 0; i < kept; ++i) {
    if (cell[i] == '"') cell[i] = '\'';
    if (cell[i] == 26) cell[i] = ' ';
  }
}

void addSelectedUser(WorkFiles& work, std::string_view name, std::string_view city, std::string_view firstCall) {
  appendWorkFileLine(work.files[0].pending, name, kNameWidth);
  appendWorkFileLine(work.files[1].pending, city, kCityWidth);
  appendWorkFileLine(work.files[2].pending, firstCall, firstCall.size());
  for (WorkFile& file : work.files) flushWhenFull(file);
}

void closeWorkFiles(WorkFiles& work) {
  for (WorkFile& file : work.files) {
    writePending(file);
    closeChecked(file.handle, file.label);
  }
}

InputFile openWorkFile(std::size_t column) {
  const char* name = kWorkFileNames.at(column);
  const std::string label = workFileLabel(name);
  return inputFromFile(openOrFail(kCurrentDirectory, name, O_RDONLY | O_NOFOLLOW, label), label);
}

void removeWorkFiles() {
  for (const char* name : kWorkFileNames) removeName(kCurrentDirectory, name, workFileLabel(name));
}

}  // namespace arrivo
