#include "scan/work_files.h"

#include <cstring>
#include <memory>
#include <type_traits>

#include "scan/arrivals.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {

namespace {

// Lines are handed to the system in blocks of this size.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

// Room for a block and the longest line, the one that fills it: the buffer
// never grows, and no memory is touched twice.
constexpr std::size_t kRoom = kBlockSize + kQuotedLineFrame + kNameWidth;
static_assert(kCityWidth <= kNameWidth && kDateWidth <= kNameWidth);

std::string_view pendingLines(const WorkFile& file) { return {file.pending.get(), file.pendingBytes}; }

void writePending(WorkFile& file) {
  if (file.pendingBytes == 0) return;
  writeAll(file.handle, pendingLines(file), file.label);
  file.pendingBytes = 0;
}

// Writes one whole block once there is one, and keeps the rest, the start
// of a line perhaps: a write that ends part-way through a page costs the
// kernel more, both to write and, when the file is deleted, to drop.
void flushWhenFull(WorkFile& file) {
  if (file.pendingBytes < kBlockSize) return;
  writeAll(file.handle, pendingLines(file).substr(0, kBlockSize), file.label);
  file.pendingBytes -= kBlockSize;
  std::memmove(file.pending.get(), file.pending.get() + kBlockSize, file.pendingBytes);
}

}  // namespace

WorkFile::~WorkFile() {
  if (handle.fd < 0 || pendingBytes == 0 || recordedSignal() != 0) return;
  writeWithoutWaiting(handle.fd, pendingLines(*this));
}

WorkFiles createWorkFiles(const RunFileTargets& files) {
  WorkFiles work;
  for (std::size_t i = 0; i < kWorkFileNames.size(); ++i) {
    WorkFile& file = work.files[i];
    file.label = workFileLabel(kWorkFileNames[i]);
    file.handle = openWorkFileForWriting(i, files);
    file.pending = std::make_unique_for_overwrite<char[]>(kRoom);
  }
  return work;
}

namespace {

// The widths of the cells as types: a line laid out with one of them has
// its blanks written with no call.
using NameWidth = std::integral_constant<std::size_t, kNameWidth>;
using CityWidth = std::integral_constant<std::size_t, kCityWidth>;
using DateWidth = std::integral_constant<std::size_t, kDateWidth>;

// Fills the blanks of a work-file line with the value, for a width given as
// a number or as one of the types above.
template <typename Width>
[[gnu::always_inline]] inline void fillCell(char* cell, FieldText value, Width width) {
  const std::size_t kept = value.text.size() < width ? value.text.size() : width;
  if (kept == 0) return;  // an empty view may have no data at all
  std::memcpy(cell, value.text.data(), kept);
  if (value.plain) return;
  for (std::size_t i = 0; i < kept; ++i) {
    if (cell[i] == '"') cell[i] = '\'';
    if (cell[i] == 26) cell[i] = ' ';
  }
}

template <typename Width>
void appendLine(WorkFile& file, FieldText value, Width width) {
  fillCell(layOutQuotedBlanks(file.pending.get() + file.pendingBytes, width), value, width);
  file.pendingBytes += kQuotedLineFrame + width;
}

}  // namespace

void appendWorkFileLine(std::string& out, FieldText value, std::size_t width) {
  fillCell(appendQuotedBlanks(out, width), value, width);
}

void addSelectedUser(WorkFiles& work, const FieldText& name, const FieldText& city, const FieldText& firstCall) {
  appendLine(work.files[0], name, NameWidth{});
  appendLine(work.files[1], city, CityWidth{});
  // A first call is carried as it is, and is nearly always MM/DD/YY.
  if (firstCall.text.size() == kDateWidth) {
    appendLine(work.files[2], firstCall, DateWidth{});
  } else {
    appendLine(work.files[2], firstCall, firstCall.text.size());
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
  return inputFromFile(openToRead(kCurrentDirectory, name, label, FinalLink::notFollowed), label);
}

void removeWorkFiles() {
  for (const char* name : kWorkFileNames) removeName(kCurrentDirectory, name, workFileLabel(name));
}

}  // namespace arrivo
