// The files of a run looked up as a run's check would find them, with
// nothing checked: for a test of a writer that must hold on its own, whatever
// the check before it would have said.
#pragma once

#include "config/run_files.h"

namespace arrivo::test {

inline RunFileTargets lookUpRunFiles(const Config& config) {
  const RunFiles files = runFilesOf(config);
  Directories directories;
  const auto lookUp = [&](const ProtectedFile& file) {
    return ResolvedFile{file, whereLeads(file.path, file.label, directories)};
  };
  RunFileTargets targets{lookUp(files.config), lookUp(files.users), {}, lookUp(files.mono), lookUp(files.ansi)};
  for (std::size_t column = 0; column < files.work.size(); ++column) targets.work[column] = lookUp(files.work[column]);
  return targets;
}

}  // namespace arrivo::test
