#include "config/run_files.h"

#include <cerrno>
#include <fcntl.h>

#include "system/failure.h"

namespace arrivo {

namespace {

[[noreturn]] void failForLinkedWorkFile(const std::string& label) {
  fail(label + " is a symbolic link; a work file must be a file of its own");
}

// A work-file name must lead nowhere else and be ours alone.
void checkWorkFileItself(const FileInfo& info, const std::string& label) {
  if (isSymbolicLink(info)) failForLinkedWorkFile(label);
  if (!isRegular(info)) fail(label + " is not a regular file");
  if (info.links > 1)
    fail(label + " has " + std::to_string(info.links) + " names (hard links); a work file must be a file of its own");
}

// Each work-file name as it stands now, links not followed.
void checkWorkFileNames(const RunFiles& files) {
  for (const ProtectedFile& work : files.work) {
    if (const std::optional<FileInfo> info = lookUp(kCurrentDirectory, work.path, FinalLink::notFollowed, work.label))
      checkWorkFileItself(*info, work.label);
  }
}

// A bulletin needs a name, a directory that is there, no file there but a
// regular one, and a file system that can hold files of ours.
PathTarget checkBulletin(const ProtectedFile& bulletin, Directories& directories) {
  if (bulletin.path.empty()) fail("no file name is given for " + bulletin.label);
  PathTarget target = followLinks(bulletin.path, bulletin.label, directories);
  if (target.file && !isRegular(*target.file)) fail(bulletin.label + " is not a regular file");
  refuseKernelFileSystem(*target.directory.handle, bulletin.label);
  return target;
}

ResolvedFile lookUpOne(const ProtectedFile& file, Directories& directories) {
  return {file, whereLeads(file.path, file.label, directories)};
}

// The files that a work file must not be: all but itself.
std::vector<const ResolvedFile*> othersOfWorkFile(const RunFileTargets& files, std::size_t column) {
  std::vector<const ResolvedFile*> others{&files.config, &files.users, &files.mono, &files.ansi};
  for (std::size_t other = 0; other < files.work.size(); ++other) {
    if (other != column) others.push_back(&files.work[other]);
  }
  return others;
}

}  // namespace

std::string userFileLabel(const std::string& usersPath) { return "the user file " + usersPath; }

std::string workFileLabel(const char* name) { return std::string("the work file ") + name; }

std::string monoBulletinLabel(const Config& config) { return "the MONO bulletin " + config.monoPath; }

std::string ansiBulletinLabel(const Config& config) { return "the ANSI bulletin " + config.ansiPath; }

RunFiles runFilesOf(const Config& config) {
  RunFiles files{{kConfigFileName, kConfigFileName},
                 {config.usersPath, userFileLabel(config.usersPath)},
                 {},
                 {config.monoPath, monoBulletinLabel(config)},
                 {config.ansiPath, ansiBulletinLabel(config)}};
  for (std::size_t column = 0; column < kWorkFileNames.size(); ++column)
    files.work[column] = {kWorkFileNames[column], workFileLabel(kWorkFileNames[column])};
  return files;
}

std::vector<ProtectedFile> protectedFromBulletins(const Config& config) {
  const RunFiles files = runFilesOf(config);
  std::vector<ProtectedFile> kept{files.config, files.users};
  kept.insert(kept.end(), files.work.begin(), files.work.end());
  return kept;
}

std::vector<ProtectedFile> protectedFromConfigFile(const Config& answers) {
  const RunFiles files = runFilesOf(answers);
  std::vector<ProtectedFile> kept{files.users};
  kept.insert(kept.end(), files.work.begin(), files.work.end());
  kept.push_back(files.mono);
  kept.push_back(files.ansi);
  return kept;
}

std::vector<std::string> writeConfigFile(const Config& answers) {
  return replaceFileAtomically(
      {kConfigFileName, kConfigFileName, protectedFromConfigFile(answers), InPlace::refused, true},
      configFileText(answers));
}

RunFileTargets checkRunFiles(const Config& config) {
  const FailureAftermath untouched("; nothing was changed");
  const RunFiles files = runFilesOf(config);
  checkWorkFileNames(files);
  // Each file looked up once; the work files' directory (the current one)
  // and the bulletins' must be there.
  Directories directories;
  RunFileTargets targets{lookUpOne(files.config, directories), lookUpOne(files.users, directories), {}, {}, {}};
  std::array<PathTarget, kWorkFileNames.size()> work;
  for (std::size_t column = 0; column < files.work.size(); ++column) {
    work[column] = followLinks(files.work[column].path, files.work[column].label, directories);
    targets.work[column] = {files.work[column], work[column]};
  }
  if (const std::optional<std::string> kind =
          kernelInterfaceFileSystem(*work[0].directory.handle, "the current directory"))
    fail(std::string("the current directory is on a kernel interface file system (") + *kind +
         "), which holds no files of ours; run arrivo in the BBS directory");
  const PathTarget mono = checkBulletin(files.mono, directories);
  const PathTarget ansi = checkBulletin(files.ansi, directories);
  targets.mono = {files.mono, mono};
  targets.ansi = {files.ansi, ansi};
  // Every pair that a writer must keep apart.
  for (std::size_t column = 0; column < files.work.size(); ++column) {
    for (const ResolvedFile* other : othersOfWorkFile(targets, column))
      refuseIfSame(work[column], files.work[column].label, *other);
  }
  for (const auto& [bulletin, label] : {std::pair{&mono, &files.mono.label}, std::pair{&ansi, &files.ansi.label}}) {
    for (const ResolvedFile* other : {&targets.config, &targets.users}) refuseIfSame(*bulletin, *label, *other);
  }
  return targets;
}

FileHandle openWorkFileForWriting(std::size_t column, const RunFileTargets& files) {
  const ProtectedFile& work = files.work.at(column).file;
  Opened opened = tryOpen(kCurrentDirectory, work.path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0666);
  if (opened.error == ELOOP) failForLinkedWorkFile(work.label);
  if (opened.error != 0) failWithError("cannot open " + work.label, opened.error);
  FileHandle file = std::move(opened.file);
  // What is open is what will be written: its own identity is current, and
  // the others' looks are confirmed again before a match is refused.
  const FileInfo info = fileInfoOf(file, work.label);
  checkWorkFileItself(info, work.label);
  for (const ResolvedFile* other : othersOfWorkFile(files, column)) refuseIfHeldIsSame(info, work.label, *other);
  emptyUnlessEmpty(file, work.label);
  return file;
}

}  // namespace arrivo
