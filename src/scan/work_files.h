// The three work files that carry the selected users from the scan to the
// arrivals list: names, cities and first-call dates, one quoted line per
// selected user in each, line k of each file the same user. Their names, and
// the opening of each for writing through the checks that keep it apart from
// the other files of a run, are kept with those files (config/run_files.h);
// this unit fills, reopens and removes them.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "config/run_files.h"
#include "scan/user_file.h"
#include "system/file_io.h"
#include "text/quoted_file.h"
#include "text/text.h"

namespace arrivo {

// One work file being written. Lines are gathered and written in whole
// blocks, so a line may be split between two writes. When it is destroyed
// unclosed (a failure unwinds the stack), it still writes what it holds,
// without waiting for a stalled file, so the file then has the lines of the
// records handled before the failure as far as they went; but not while a
// signal is ending the program, which must end at once: then the lines
// gathered are lost, and the file may end part-way through one.
struct WorkFile {
  FileHandle handle;
  std::string label;
  std::unique_ptr<char[]> pending;  // the lines not yet written, from the start
  std::size_t pendingBytes = 0;

  WorkFile() = default;
  WorkFile(WorkFile&&) noexcept = default;
  WorkFile& operator=(WorkFile&&) noexcept = default;
  ~WorkFile();
};

struct WorkFiles {
  std::array<WorkFile, kWorkFileNames.size()> files;
};

// Opens the three files for writing and empties them: lines an earlier run
// left must not reach this run's bulletins. checkRunFiles has checked the
// names before, so that a name found wrong then touched nothing; what keeps
// the other files safe is the check of each file through its own
// descriptor as it is opened, before it is emptied (openWorkFileForWriting).
WorkFiles createWorkFiles(const RunFileTargets& files);

// Appends one selected user: the name and the city padded or cut to 31
// bytes, the first call as it is, each a quoted line. A double quote in a
// value, which would end it, is written as an apostrophe, and a byte 26,
// which would end the file, as a space, so that every line reads back as
// exactly one value; a value known to be plain is copied without a look at
// its bytes.
void addSelectedUser(WorkFiles& work, const FieldText& name, const FieldText& city, const FieldText& firstCall);

// Writes out the rest and closes the three, with every step checked.
void closeWorkFiles(WorkFiles& work);

// The work file of column 0, 1 or 2, open for reading; a missing one is a
// failure.
InputFile openWorkFile(std::size_t column);

// Deletes the three; a missing one is a failure.
void removeWorkFiles();

}  // namespace arrivo
