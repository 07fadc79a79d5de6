// The files of a normal run, known in this one place: arrivo.cfg, the host's
// user file, the three work files and the two bulletins; how failures name
// them; and the rule that none of the files a run or a setup writes may be
// any of the others. A write that landed on the user file would destroy the
// host's user database; one that landed on arrivo.cfg, the SysOp's answers.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "config/config.h"
#include "system/replace_file.h"

namespace arrivo {

// The work files, in the current directory: names, cities, first calls.
inline constexpr std::array<const char*, 3> kWorkFileNames = {"arrivo1.dat", "arrivo2.dat", "arrivo3.dat"};

std::string userFileLabel(const std::string& usersPath);  // "the user file USERS.DAT"
std::string workFileLabel(const char* name);              // "the work file arrivo1.dat"
std::string monoBulletinLabel(const Config& config);      // "the MONO bulletin display/BULLET8.BBS"
std::string ansiBulletinLabel(const Config& config);

// The files of a run, as a configuration names them, each with its label.
struct RunFiles {
  ProtectedFile config;
  ProtectedFile users;
  std::array<ProtectedFile, kWorkFileNames.size()> work;
  ProtectedFile mono;
  ProtectedFile ansi;
};
RunFiles runFilesOf(const Config& config);

// What each writer must never land on:
//  - a bulletin: arrivo.cfg, the user file and the work files (the MONO and
//    the ANSI bulletin may be one file: the ANSI one then replaces the MONO);
//  - a work file: arrivo.cfg, the user file, the bulletins and the other
//    work files (one that stood for another would mix two columns);
//  - arrivo.cfg, as setup writes it from its answers: the user file and the
//    bulletins those answers name, and the work files.
std::vector<ProtectedFile> protectedFromBulletins(const Config& config);
std::vector<ProtectedFile> protectedFromConfigFile(const Config& answers);

// The files of a run, each looked up once, as they stood when they were
// checked (nothing for one whose directory does not exist).
struct RunFileTargets {
  ResolvedFile config;
  ResolvedFile users;
  std::array<ResolvedFile, kWorkFileNames.size()> work;
  ResolvedFile mono;
  ResolvedFile ansi;
};

// Replaces arrivo.cfg with answers (configFileText) in one step: the old
// file stays until the new one is complete, the new one never lands on a
// file the answers name (protectedFromConfigFile), and its name is synced to
// the disk, so that the SysOp's typed answers survive a power cut once the
// closing screen says they are written. Returns the replacement's warnings.
std::vector<std::string> writeConfigFile(const Config& answers);

// Checks every file a normal run will write, before anything is touched, so
// that a run that cannot end well fails at once with everything as it was:
// a work-file name that exists must be a regular file with no other name (no
// symbolic link, no second hard link); each work file and each bulletin must
// be none of the files protected from it, by identity where the file exists
// and by directory and name where it does not yet; a bulletin's directory
// must exist; and no bulletin may lie on a kernel interface file system (nor
// the current directory, where the work files go). The first that fails is
// the failure, and its reason ends with "; nothing was changed". Another
// node may replace a bulletin meanwhile, so what these checks see may be
// stale by the time a file is written: each writer checks again, on what it
// holds open (openWorkFileForWriting, replaceFileAtomically), and that is
// the check that keeps the files apart. Returns the files as they were
// checked.
RunFileTargets checkRunFiles(const Config& config);

// The work file of column, open for writing, checked through its descriptor
// before a byte of it is touched: not followed if it is a symbolic link, a
// regular file with one name, none of the files protected from it; then
// emptied unless it is empty already.
FileHandle openWorkFileForWriting(std::size_t column, const RunFileTargets& files);

}  // namespace arrivo
