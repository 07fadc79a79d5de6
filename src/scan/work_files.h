// The three work files that carry the selected users from the scan to the
// arrivals list: names, cities and first-call dates, one quoted line per
// selected user in each, line k of each file the same user. This unit alone
// names them, creates, fills, reopens and removes them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scan/user_file.h"
#include "system/file_io.h"
#include "system/replace_file.h"
#include "text/quoted_file.h"
#include "text/text.h"

namespace arrivo {

inline constexpr std::array<const char*, 3> kWorkFiles = {"arrivo1.dat", "arrivo2.dat", "arrivo3.dat"};

// The work files as files that nothing else may replace.
std::vector<ProtectedFile> workFilesAsProtected();

// One work file being written. Lines are gathered and written in whole
// blocks, so a line may be split between two writes. When it is destroyed
// unclosed (a failure unwinds the stack), it still writes what it holds, so
// the file then has every line of the records handled before the failure;
// but not while a signal is ending the program, which must end at once: then
// the lines gathered are lost, and the file may end part-way through one.
struct WorkFile {
  FileHandle handle;
  std::string what;
  Text pending;

  WorkFile() = default;
  WorkFile(WorkFile&&) noexcept = default;
  WorkFile& operator=(WorkFile&&) noexcept = default;
  ~WorkFile();
};

struct WorkFiles {
  std::array<WorkFile, kWorkFiles.size()> files;
};

// Creates the three files, or empties them: lines an earlier run left must
// not reach this run's bulletins. Before any of them is created or emptied,
// each name that exists must not lead (links followed) to the open user file,
// to any of others (arrivo.cfg, the bulletins), nor to another work file;
// otherwise nothing is touched and the call fails.
WorkFiles createWorkFiles(const FileInfo& userFile, const std::string& userFileWhat,
                          const std::vector<ProtectedFile>& others);

// Appends one selected user: the name and the city padded or cut to 31
// bytes, the first call as it is.
void addSelectedUser(WorkFiles& work, const FieldText& name, const FieldText& city, const FieldText& firstCall);

// Writes out the rest and closes the three, with every step checked.
void closeWorkFiles(WorkFiles& work);

// The work file of column 0, 1 or 2, open for reading; a missing one is a
// failure.
InputFile openWorkFile(std::size_t column);

// Deletes the three; a missing one is a failure.
void removeWorkFiles();

// Appends one work-file line to out: a double quote, the value padded or cut
// to width, a double quote, CR LF. Within the value a double quote, which
// would end it, is written as an apostrophe and a byte 26, which would end
// the file, as a space, so that every line reads back as exactly one value.
// A value known to be plain is copied without a look at its bytes.
void appendWorkFileLine(Text& out, FieldText value, std::size_t width);

}  // namespace arrivo
