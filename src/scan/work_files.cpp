#include "scan/work_files.h"

#include <cstring>
#include <fcntl.h>
#include <type_traits>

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

// Writes one whole block once there is one, and keeps the rest, the start
// of a line perhaps: a write that ends part-way through a page costs the
// kernel more, both to write and, when the file is deleted, to drop.
void flushWhenFull(WorkFile& file) {
  if (file.pending.size() < kBlockSize) return;
  writeAll(file.handle, std::string_view(file.pending).substr(0, kBlockSize), file.label);
  file.pending.erase(0, kBlockSize);
}

}  // namespace

WorkFile::~WorkFile() {
  if (handle.fd < 0 || pending.empty() || recordedSignal() != 0) return;
  writeWithoutWaiting(handle.fd, pending);
}

WorkFiles createWorkFiles(const RunFileTargets& files) {
  checkWorkFileNames();
  WorkFiles work;
  for (std::size_t i = 0; i < kWorkFileNames.size(); ++i) {
    WorkFile& file = work.files[i];
    file.label = workFileLabel(kWorkFileNames[i]);
    file.handle = openWorkFileForWriting(i, files);
  }
  return work;
}

namespace {

// The widths of the cells as types: a line laid out with one of them has
// its blanks written with no call.
using NameWidth = std::integral_constant<std::size_t, kNameWidth>;
using CityWidth = std::integral_constant<std::size_t, kCityWidth>;
using DateWidth = std::integral_constant<std::size_t, kDateWidth>;

// One work-file line, for a width given as a number or as one of the types
// above.
template <typename Width>
void appendLine(std::string& out, FieldText value, Width width) {
  // The line is laid out in place at the end of the file's buffer, the
  // padding there from the start: no allocation and no copy of the cell for
  // each record.
  char* cell = appendQuotedBlanks(out, width);
  const std::size_t kept = value.text.size() < width ? value.text.size() : width;
  if (kept == 0) return;  // an empty view may have no data at all
  std::memcpy(cell, value.text.data(), kept);
  if (value.plain) return;
  for (std::size_t i = 0; i < kept; ++i) {
    if (cell[i] == '"') cell[i] = '\'';
    if (cell[i] == 26) cell[i] = ' ';
  }
}

}  // namespace

void appendWorkFileLine(std::string& out, FieldText value, std::size_t width) { appendLine(out, value, width); }

void addSelectedUser(WorkFiles& work, const FieldText& name, const FieldText& city, const FieldText& firstCall) {
  // Room for a block and the line that fills it, taken once: the buffer
  // then never moves, and no memory is touched twice.
  constexpr std::size_t kRoom = kBlockSize + kNameWidth + kCityWidth;
  for (WorkFile& file : work.files) {
    if (file.pending.capacity() < kRoom) file.pending.reserve(kRoom);
  }
  appendLine(work.files[0].pending, name, NameWidth{});
  appendLine(work.files[1].pending, city, CityWidth{});
  // A first call is carried as it is, and is nearly always MM/DD/YY.
  if (firstCall.text.size() == kDateWidth) {
    appendLine(work.files[2].pending, firstCall, DateWidth{});
  } else {
    appendLine(work.files[2].pending, firstCall, firstCall.text.size());
  }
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
