#include "config/run_files.h"

#include <cerrno>
#include <fcntl.h>

#include "system/failure.h"

namespace arrivo {

namespace {

std::vector<ProtectedFile> workFiles(std::size_t except = kWorkFileNames.size()) {
  std::vector<ProtectedFile> files;
  for (std::size_t i = 0; i < kWorkFileNames.size(); ++i) {
    if (i != except) files.push_back({kWorkFileNames[i], workFileLabel(kWorkFileNames[i])});
  }
  return files;
}

std::vector<ProtectedFile> bulletins(const Config& config) {
  return {{config.monoPath, monoBulletinLabel(config)}, {config.ansiPath, ansiBulletinLabel(config)}};
}

void append(std::vector<ProtectedFile>& to, std::vector<ProtectedFile> more) {
  for (ProtectedFile& file : more) to.push_back(std::move(file));
}

// A work-file name must lead nowhere else and be ours alone.
void checkWorkFileItself(const FileInfo& info, const std::string& label) {
  if (isSymbolicLink(info)) fail(label + " is a symbolic link; a work file must be a file of its own");
  if (!isRegular(info)) fail(label + " is not a regular file");
  if (info.links > 1)
    fail(label + " has " + std::to_string(info.links) + " names (hard links); a work file must be a file of its own");
}

}  // namespace

void checkWorkFileNames() {
  for (const char* name : kWorkFileNames) {
    const std::string label = workFileLabel(name);
    if (const std::optional<FileInfo> info = lookUp(kCurrentDirectory, name, FinalLink::notFollowed, label))
      checkWorkFileItself(*info, label);
  }
}

namespace {

void checkBulletinTarget(const std::string& path, const std::string& label, const Config& config) {
  if (path.empty()) fail("no file name is given for " + label);
  const PathTarget target = followLinks(path, label);
  if (target.file && !isRegular(*target.file)) fail(label + " is not a regular file");
  if (const std::optional<std::string> kind = kernelInterfaceFileSystem(target.directory, label))
    fail(label + " is on a kernel interface file system (" + *kind + "), which holds no files of ours");
  refuseProtected(target, label, protectedFromBulletins(config));
}

void checkEveryFile(const Config& config) {
  const FileHandle here = openOrFail(kCurrentDirectory, ".", O_PATH | O_DIRECTORY, "the current directory");
  if (const std::optional<std::string> kind = kernelInterfaceFileSystem(here, "the current directory"))
    fail(std::string("the current directory is on a kernel interface file system (") + *kind +
         "), which holds no files of ours; run arrivo in the BBS directory");
  checkWorkFileNames();
  for (std::size_t i = 0; i < kWorkFileNames.size(); ++i) {
    const std::string label = workFileLabel(kWorkFileNames[i]);
    const std::optional<PathTarget> target = whereLeads(kWorkFileNames[i], label);
    if (target) refuseProtected(*target, label, protectedFromWorkFile(config, i));
  }
  checkBulletinTarget(config.monoPath, monoBulletinLabel(config), config);
  checkBulletinTarget(config.ansiPath, ansiBulletinLabel(config), config);
}

}  // namespace

std::string userFileLabel(const std::string& usersPath) { return "the user file " + usersPath; }

std::string workFileLabel(const char* name) { return std::string("the work file ") + name; }

std::string monoBulletinLabel(const Config& config) { return "the MONO bulletin " + config.monoPath; }

std::string ansiBulletinLabel(const Config& config) { return "the ANSI bulletin " + config.ansiPath; }

std::vector<ProtectedFile> protectedFromBulletins(const Config& config) {
  std::vector<ProtectedFile> files{{kConfigFileName, kConfigFileName},
                                   {config.usersPath, userFileLabel(config.usersPath)}};
  append(files, workFiles());
  return files;
}

std::vector<ProtectedFile> protectedFromWorkFile(const Config& config, std::size_t column) {
  std::vector<ProtectedFile> files{{kConfigFileName, kConfigFileName},
                                   {config.usersPath, userFileLabel(config.usersPath)}};
  append(files, bulletins(config));
  append(files, workFiles(column));
  return files;
}

std::vector<ProtectedFile> protectedFromConfigFile(const Config& answers) {
  std::vector<ProtectedFile> files{{answers.usersPath, userFileLabel(answers.usersPath)}};
  append(files, bulletins(answers));
  append(files, workFiles());
  return files;
}

void checkRunFiles(const Config& config) {
  try {
    checkEveryFile(config);
  } catch (Failure& failure) {
    // Found before the first file of the run was touched.
    failure.reason += "; nothing was changed";
    throw;
  }
}

FileHandle openWorkFileForWriting(const Config& config, std::size_t column) {
  const char* name = kWorkFileNames.at(column);
  const std::string label = workFileLabel(name);
  Opened opened = tryOpen(kCurrentDirectory, name, O_WRONLY | O_CREAT | O_NOFOLLOW, 0666);
  if (opened.error == ELOOP)
    fail(label + " is a symbolic link; a work file must be a file of its own");
  if (opened.error != 0) failWithError("cannot open " + label, opened.error);
  FileHandle file = std::move(opened.file);
  const FileInfo info = fileInfoOf(file, label);
  checkWorkFileItself(info, label);
  PathTarget there;
  there.file = info;
  refuseProtected(there, label, protectedFromWorkFile(config, column));
  emptyFile(file, label);
  return file;
}

}  // namespace arrivo
