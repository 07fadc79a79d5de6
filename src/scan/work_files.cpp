#include "scan/work_files.h"

#include <cstring>
#include <optional>
#include <type_traits>

#include "scan/arrivals.h"
#include "system/failure.h"
#include "system/signals.h"

namespace arrivo {

namespace {

// Lines are handed to the system in blocks of this size.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

std::string workFileWhat(const char* name) { return std::string("the work file ") + name; }

void writePending(WorkFile& file) {
  if (file.pending.empty()) return;
  writeAll(file.handle, file.pending, file.what);
  file.pending.clear();
}

// Writes one whole block once there is one, and keeps the rest, the start
// of a line perhaps: a write that ends part-way through a page costs the
// kernel more, both to write and, when the file is deleted, to drop.
void flushWhenFull(WorkFile& file) {
  if (file.pending.size() < kBlockSize) return;
  writeAll(file.handle, std::string_view(file.pending).substr(0, kBlockSize), file.what);
  file.pending.erase(0, kBlockSize);
}

struct Known {
  FileInfo info;
  std::string what;
};

// The files a work file must not be, as they stand now.
std::vector<Known> filesToKeep(const FileInfo& userFile, const std::string& userFileWhat,
                               const std::vector<ProtectedFile>& others) {
  std::vector<Known> keep{{userFile, userFileWhat}};
  for (const ProtectedFile& other : others) {
    if (std::optional<FileInfo> info = inspectPath(other.path, other.what)) keep.push_back({*info, other.what});
  }
  return keep;
}

// A work file that is none of keep joins it, so that no later work file may
// be the same file either: one that stands for another would mix two columns.
void admit(const FileInfo& info, const std::string& what, std::vector<Known>& keep) {
  for (const Known& kept : keep) {
    if (sameFile(info, kept.info)) fail(what + " is the same file as " + kept.what + "; nothing was changed");
  }
  keep.push_back({info, what});
}

}  // namespace

WorkFile::~WorkFile() {
  if (handle.fd < 0 || pending.empty() || recordedSignal() != 0) return;
  writeWithoutWaiting(handle.fd, pending);
}

std::vector<ProtectedFile> workFilesAsProtected() {
  std::vector<ProtectedFile> files;
  for (const char* name : kWorkFiles) files.push_back({name, workFileWhat(name)});
  return files;
}

WorkFiles createWorkFiles(const FileInfo& userFile, const std::string& userFileWhat,
                          const std::vector<ProtectedFile>& others) {
  std::vector<Known> keep = filesToKeep(userFile, userFileWhat, others);
  // Every name is looked at before any file is touched.
  for (const char* name : kWorkFiles) {
    const std::string what = workFileWhat(name);
    if (std::optional<FileInfo> info = inspectPath(name, what)) admit(*info, what, keep);
  }
  WorkFiles work;
  for (std::size_t i = 0; i < kWorkFiles.size(); ++i) {
    WorkFile& file = work.files[i];
    file.what = workFileWhat(kWorkFiles[i]);
    file.handle = openForWriting(kWorkFiles[i], file.what);
  }
  // Looked at again through the open files, in case a name was changed since.
  keep = filesToKeep(userFile, userFileWhat, others);
  for (WorkFile& file : work.files) admit(inspect(file.handle, file.what), file.what, keep);
  for (WorkFile& file : work.files) emptyFile(file.handle, file.what);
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
void appendLine(Text& out, FieldText value, Width width) {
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

void appendWorkFileLine(Text& out, FieldText value, std::size_t width) { appendLine(out, value, width); }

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
    closeChecked(file.handle, file.what);
  }
}

InputFile openWorkFile(std::size_t column) {
  const std::string what = workFileWhat(kWorkFiles.at(column));
  return inputFromFile(openForReading(kWorkFiles.at(column), what), what);
}

void removeWorkFiles() {
  for (const char* name : kWorkFiles) removeFile(name, workFileWhat(name));
}

}  // namespace arrivo
