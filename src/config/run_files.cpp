/*
 * Names the files of a run, finds where each one leads, and refuses a run in which a file to be
 * written is also one that must be kept. runFilesOf is the common source of paths and labels, from
 * which the protected lists for the bulletins and for arrivo.cfg are drawn. checkRunFiles does the
 * checks before the run writes and returns the resolved targets. openWorkFileForWriting needs
 * those targets, and repeats the checks on the file it has actually opened, since names can change
 * in between.
 */
#include "config/run_files.h"


#include "system/failure.h"

namespace arrivo {

namespace {

[[noreturn]] void failForLinkedWorkFile(const std::string& label) {
  fail(label + " is a symbolic link; a work file must be a file of its own");
}

// A work-file name must lead nowhere else and be ours alone.
void checkWorkFileItself(const FileInfo& info, const std::string& label) {
  // A link is tested first so that it gets its own message; seen unfollowed, it would fail the
  // next test too, with a vaguer one.
  if (isSymbolicLink(info)) failForLinkedWorkFile(label);
  if (!isRegular(info)) fail(label + " is not a regular file");
  // With a second hard link, writing the work file would also change the file known by the other
  // name.
  if (info.links > 1)
    fail(label + " has " + std::to_string(info.links) + " names (hard links); a work file must be a file of its own");
}

// Each work-file name as it stands now, links not followed.
void checkWorkFileNames(const RunFiles& files) {
  for (const ProtectedFile& work : files.work) {
    // A name that finds nothing passes: the work file does not have to exist yet.
    if (const std::optional<FileInfo> info = lookUp(kCurrentDirectory, work.path, FinalLink::notFollowed, work.label))
      checkWorkFileItself(*info, work.label);
  }
}

// A bulletin needs a name, a directory that is there, no file there but a
// regular one, and a file system that can hold files of ours.
const PathTarget& checkBulletin(ResolvedFile& bulletin, Directories& directories) {
  const ProtectedFile& file = bulletin.file;
  if (file.path.empty()) fail("no file name is given for " + file.label);
  // The result is stored in the bulletin and target refers to it there, so the returned reference
  // is good only while that ResolvedFile lives and keeps its target.
  const PathTarget& target = bulletin.target.emplace(followLinks(file.path, file.label, directories));
  // No file at the target is fine; only something that exists and is not a regular file is
  // refused.
  if (target.file && !isRegular(*target.file)) fail(file.label + " is not a regular file");
  refuseKernelFileSystem(*target.directory.handle, file.label);
  return target;
}

void lookUpOne(ResolvedFile& resolved, ProtectedFile&& file, Directories& directories) {
  // The file is moved in first, so the next line must read path and label from resolved.file and
  // not from the emptied parameter.
  resolved.file = std::move(file);
  resolved.target = whereLeads(resolved.file.path, resolved.file.label, directories);
}

// The files that a work file must not be: all but itself.
using Others = std::array<const ResolvedFile*, 4 + kWorkFileNames.size() - 1>;
// column must be a valid work-file index. The array has room for all work files but one, so
// skipping exactly one fills it completely: for column 1, work[0] goes to slot 4 and work[2], if
// there is one, to slot 5.
Others othersOfWorkFile(const RunFileTargets& files, std::size_t column) {
  Others others{&files.config, &files.users, &files.mono, &files.ansi};
  std::size_t at = 4;
  for (std::size_t other = 0; other < files.work.size(); ++other) {
    if (other != column) others[at++] = &files.work[other];
  }
  return others;
}

}  // namespace

std::string userFileLabel(const std::string& usersPath) { return "the user file " + usersPath; }

std::string workFileLabel(const char* name) { return std::string("the work file ") + name; }

std::string monoBulletinLabel(const Config& config) { return "the MONO bulletin " + config.monoPath; }

std::string ansiBulletinLabel(const Config& config) { return "the ANSI bulletin " + config.ansiPath; }

RunFiles runFilesOf(const Config& config) {
  // The values are given by position: config, users, work, mono, ansi. The empty braces hold the
  // place of the work files, which the loop fills in.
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
  RunFiles files = runFilesOf(config);
  std::vector<ProtectedFile> kept;
  kept.reserve(2 + files.work.size());
  kept.push_back(std::move(files.config));
  kept.push_back(std::move(files.users));
  for (ProtectedFile& work : files.work) kept.push_back(std::move(work));
  return kept;
}

std::vector<ProtectedFile> protectedFromConfigFile(const Config& answers) {
  // arrivo.cfg itself is left out of the list, since it is the file being replaced.
  RunFiles files = runFilesOf(answers);
  std::vector<ProtectedFile> kept;
  kept.reserve(3 + files.work.size());
  kept.push_back(std::move(files.users));
  for (ProtectedFile& work : files.work) kept.push_back(std::move(work));
  kept.push_back(std::move(files.mono));
  kept.push_back(std::move(files.ansi));
  return kept;
}

std::vector<std::string> writeConfigFile(const Config& answers) {
  return replaceFileAtomically(
      {kConfigFileName, kConfigFileName, protectedFromConfigFile(answers), InPlace::refused, true},
      configFileText(answers));
}

RunFileTargets checkRunFiles(const Config& config) {
  // Lives until the function returns, and its words are true only while nothing here writes; keep
  // any writing out of this function.
  const FailureAftermath untouched("; nothing was changed");
  RunFiles files = runFilesOf(config);
  // Has to run before files.work is moved from below, and before links are followed, so that a
  // work file that is a link is refused as such.
  checkWorkFileNames(files);
  // Each file looked up once; the work files' directory (the current one)
  // and the bulletins' must be there.
  Directories directories;
  RunFileTargets targets;
  lookUpOne(targets.config, std::move(files.config), directories);
  lookUpOne(targets.users, std::move(files.users), directories);
  // Where each written file leads, as found here.
  std::array<const PathTarget*, kWorkFileNames.size()> work{};
  for (std::size_t column = 0; column < files.work.size(); ++column) {
    ResolvedFile& resolved = targets.work[column];
    resolved.file = std::move(files.work[column]);
    // These pointers lead into targets.work, so targets must stay where it is until the
    // comparisons below are done.
    work[column] = &resolved.target.emplace(followLinks(resolved.file.path, resolved.file.label, directories));
  }
  // The first work file speaks for all of them, as they share the current directory.
  if (const std::optional<std::string> kind =
          kernelInterfaceFileSystem(*work[0]->directory.handle, "the current directory"))
    fail(std::string("the current directory is on a kernel interface file system (") + *kind +
         "), which holds no files of ours; run arrivo in the BBS directory");
  // checkBulletin reads path and label from the ResolvedFile, so both are moved in before it is
  // called.
  targets.mono.file = std::move(files.mono);
  targets.ansi.file = std::move(files.ansi);
  const PathTarget& mono = checkBulletin(targets.mono, directories);
  const PathTarget& ansi = checkBulletin(targets.ansi, directories);
  // Every pair that a writer must keep apart.
  for (std::size_t column = 0; column < targets.work.size(); ++column) {
    // Two work files are compared twice, once from each side; the bulletins are compared with the
    // work files here too, which is why the loops below need only config and users.
    for (const ResolvedFile* other : othersOfWorkFile(targets, column))
      refuseIfSame(*work[column], targets.work[column].file.label, *other);
  }
  for (const ResolvedFile* other : {&targets.config, &targets.users}) refuseIfSame(mono, targets.mono.file.label, *other);
  for (const ResolvedFile* other : {&targets.config, &targets.users}) refuseIfSame(ansi, targets.ansi.file.label, *other);
  return targets;
}

FileHandle openWorkFileForWriting(std::size_t column, const RunFileTargets& files) {
  // at() stops a column out of range here, before othersOfWorkFile, which does not check it.
  const ProtectedFile& work = files.work.at(column).file;
  Opened opened = tryOpenOwnFileToWrite(kCurrentDirectory, work.path);
  // Asked before the general error, so that a link gets the same message as in the earlier check.
  if (opened.aLink()) failForLinkedWorkFile(work.label);
  if (opened.error != 0) failWithError("cannot open " + work.label, opened.error);
  FileHandle file = std::move(opened.file);
  // What is open is what will be written: its own identity is current, and
  // the others' looks are confirmed again before a match is refused.
  const FileInfo info = fileInfoOf(file, work.label);
  checkWorkFileItself(info, work.label);
  for (const ResolvedFile* other : othersOfWorkFile(files, column)) refuseIfHeldIsSame(info, work.label, *other);
  // Emptying comes last: a file refused by one of the checks above still has its contents.
  emptyUnlessEmpty(file, work.label);
  return file;
}

}  // namespace arrivo
