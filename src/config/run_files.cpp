#include "config/run_files.h"

#include <cerrno>
#include <fcntl.h>

#include "system/failure.h"

namespace arrivo {

namespace {

// The files of a run, in the order of allRunFiles.
enum RunFile : std::size_t {
  kConfigFile,
  kUserFile,
  kFirstWorkFile,
  kMonoBulletin = kFirstWorkFile + kWorkFileNames.size(),
  kAnsiBulletin,
  kRunFiles
};

std::vector<ProtectedFile> allRunFiles(const Config& config) {
  std::vector<ProtectedFile> files{{kConfigFileName, kConfigFileName},
                                   {config.usersPath, userFileLabel(config.usersPath)}};
  for (const char* name : kWorkFileNames) files.push_back({name, workFileLabel(name)});
  files.push_back({config.monoPath, monoBulletinLabel(config)});
  files.push_back({config.ansiPath, ansiBulletinLabel(config)});
  return files;
}

bool isBulletin(std::size_t file) { return file == kMonoBulletin || file == kAnsiBulletin; }

// Whether what is written as file must never land on other: every other
// file of the run, but that the two bulletins may be one.
bool protects(std::size_t written, std::size_t other) {
  return other != written && !(isBulletin(written) && isBulletin(other));
}

std::vector<ProtectedFile> protectedFrom(const Config& config, std::size_t written) {
  std::vector<ProtectedFile> all = allRunFiles(config);
  std::vector<ProtectedFile> files;
  for (std::size_t other = 0; other < all.size(); ++other) {
    if (protects(written, other)) files.push_back(std::move(all[other]));
  }
  return files;
}

void refuseTheOthers(const PathTarget& target, std::size_t written, const std::vector<ResolvedFile>& all) {
  for (std::size_t other = 0; other < all.size(); ++other) {
    if (protects(written, other)) refuseIfSame(target, all[written].label, all[other]);
  }
}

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

void checkBulletinTarget(const ProtectedFile& bulletin, const std::optional<PathTarget>& target) {
  if (bulletin.path.empty()) fail("no file name is given for " + bulletin.label);
  if (!target) followLinks(bulletin.path, bulletin.label);  // fails: its directory is missing
  if (target->file && !isRegular(*target->file)) fail(bulletin.label + " is not a regular file");
  refuseKernelFileSystem(*target->directory, bulletin.label);
}

RunFileTargets checkEveryFile(const Config& config) {
  checkWorkFileNames();
  const std::vector<ProtectedFile> files = allRunFiles(config);
  // Each file looked up once, and every pair compared.
  RunFileTargets targets{resolveAll(files)};
  const std::vector<ResolvedFile>& all = targets.all;
  // The work files' directory: the current one.
  if (const std::optional<PathTarget>& here = all[kFirstWorkFile].target) {
    if (const std::optional<std::string> kind = kernelInterfaceFileSystem(*here->directory, "the current directory"))
      fail(std::string("the current directory is on a kernel interface file system (") + *kind +
           "), which holds no files of ours; run arrivo in the BBS directory");
  }
  for (std::size_t written = kFirstWorkFile; written < kRunFiles; ++written) {
    if (isBulletin(written)) checkBulletinTarget(files[written], all[written].target);
    if (all[written].target) refuseTheOthers(*all[written].target, written, all);
  }
  return targets;
}

}  // namespace

void checkWorkFileNames() {
  for (const char* name : kWorkFileNames) {
    const std::string label = workFileLabel(name);
    if (const std::optional<FileInfo> info = lookUp(kCurrentDirectory, name, FinalLink::notFollowed, label))
      checkWorkFileItself(*info, label);
  }
}

std::string userFileLabel(const std::string& usersPath) { return "the user file " + usersPath; }

std::string workFileLabel(const char* name) { return std::string("the work file ") + name; }

std::string monoBulletinLabel(const Config& config) { return "the MONO bulletin " + config.monoPath; }

std::string ansiBulletinLabel(const Config& config) { return "the ANSI bulletin " + config.ansiPath; }

std::vector<ProtectedFile> protectedFromBulletins(const Config& config) { return protectedFrom(config, kMonoBulletin); }

std::vector<ProtectedFile> protectedFromWorkFile(const Config& config, std::size_t column) {
  return protectedFrom(config, kFirstWorkFile + column);
}

std::vector<ProtectedFile> protectedFromConfigFile(const Config& answers) {
  std::vector<ProtectedFile> files = allRunFiles(answers);
  files.erase(files.begin() + kConfigFile);
  return files;
}

std::vector<std::string> writeConfigFile(const Config& answers) {
  return replaceFileAtomically(
      {kConfigFileName, kConfigFileName, protectedFromConfigFile(answers), InPlace::refused, true},
      configFileText(answers));
}

RunFileTargets lookUpRunFiles(const Config& config) { return {resolveAll(allRunFiles(config))}; }

RunFileTargets checkRunFiles(const Config& config) {
  try {
    return checkEveryFile(config);
  } catch (Failure& failure) {
    // Found before the first file of the run was touched.
    failure.reason += "; nothing was changed";
    throw;
  }
}

FileHandle openWorkFileForWriting(std::size_t column, const RunFileTargets& files) {
  const char* name = kWorkFileNames.at(column);
  const std::string label = workFileLabel(name);
  Opened opened = tryOpen(kCurrentDirectory, name, O_WRONLY | O_CREAT | O_NOFOLLOW, 0666);
  if (opened.error == ELOOP) failForLinkedWorkFile(label);
  if (opened.error != 0) failWithError("cannot open " + label, opened.error);
  FileHandle file = std::move(opened.file);
  const FileInfo info = fileInfoOf(file, label);
  checkWorkFileItself(info, label);
  PathTarget there;
  there.file = info;
  refuseTheOthers(there, kFirstWorkFile + column, files.all);
  emptyUnlessEmpty(file, label);
  return file;
}

}  // namespace arrivo
