// The shapes of the files around a whole run that the scan target puts in
// place before it: missing or odd files, links among the run's files, a
// kernel interface file system, a lock held by another run, a directory that
// gives no new file, a file system without unnamed files. Each says what a
// SysOp must get from it, written from what the run is for, not from the
// program's code: whether the run ends well, and if not, when it stops and
// what its cause must say.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "config/config.h"
#include "memory_os.h"
#include "scan_input.h"

namespace arrivo::fuzz {

// Where a shape puts things, for the checks after the run.
struct Staged {
  std::string monoAt;  // where the MONO bulletin's content lands, links followed
  std::string ansiAt;
  // Files whose content no run may change, and directories whose names no
  // run may add to or take from; the current directory is always watched.
  std::vector<std::string> keptFiles;
  std::vector<std::string> watchedDirectories;
  // Names that lead to a bulletin (links to it), which show its new content.
  std::vector<std::string> bulletinLinks;
  bool inPlace = false;  // the bulletins are written in place: a failure may cut one short
};

enum class Ends {
  well,
  beforeScan,   // refused before the user file is read: nothing written
  atBulletins,  // the scan done, refused when a bulletin is written
};

struct Shape {
  const char* name;
  void (*stage)(MemoryOs& system, Config& config, const std::string& userFile, Staged& staged);
  Ends ends;
  // What the cause must say when the run fails: both texts, where given.
  std::array<const char*, 2> cause;
};

inline constexpr const char* kOldMono = "The old MONO bulletin\r\n";
inline constexpr const char* kOldAnsi = "\x1b[0mThe old ANSI bulletin\r\n";

inline void putUserFile(MemoryOs& system, const Config& config, const std::string& userFile) {
  system.putFile(config.usersPath, userFile);
}
inline void putConfig(MemoryOs& system, const Config& config) {
  system.putFile(kConfigFileName, configFileText(config));
}
inline void putBoth(MemoryOs& system, const Config& config, const std::string& userFile) {
  putUserFile(system, config, userFile);
  putConfig(system, config);
}
inline void putOldBulletins(MemoryOs& system, const Config& config) {
  system.putFile(config.monoPath, kOldMono);
  system.putFile(config.ansiPath, kOldAnsi);
}

// Bulletins in a display directory of their own.
inline void displayDirectory(MemoryOs& system, Config& config, Staged& staged, mode_t permissions) {
  system.putDirectory("/display", permissions);
  config.monoPath = "/display/" + std::string(kMonoName);
  config.ansiPath = "/display/" + std::string(kAnsiName);
  staged.monoAt = config.monoPath;
  staged.ansiAt = config.ansiPath;
  staged.watchedDirectories.push_back("/display");
}

// clang-format off
inline const std::array<Shape, kShapeCount> kShapes = {{
  {"the usual files", [](MemoryOs& os, Config& c, const std::string& u, Staged&) { putBoth(os, c, u); },
   Ends::well, {}},
  {"old bulletins to replace", [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putBoth(os, c, u);
     putOldBulletins(os, c);
   }, Ends::well, {}},
  {"no arrivo.cfg", [](MemoryOs& os, Config& c, const std::string& u, Staged&) { putUserFile(os, c, u); },
   Ends::beforeScan, {"arrivo.cfg", nullptr}},
  {"arrivo.cfg a directory", [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putUserFile(os, c, u);
     os.putDirectory(kConfigFileName);
   }, Ends::beforeScan, {"arrivo.cfg", "not a regular file"}},
  {"arrivo.cfg a dangling link", [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putUserFile(os, c, u);
     os.putSymbolicLink(kConfigFileName, "gone.cfg");
   }, Ends::beforeScan, {"arrivo.cfg", nullptr}},
  {"arrivo.cfg a link to a file elsewhere", [](MemoryOs& os, Config& c, const std::string& u, Staged& s) {
     putUserFile(os, c, u);
     os.putDirectory("/etc");
     os.putFile("/etc/arrivo.cfg", configFileText(c));
     os.putSymbolicLink(kConfigFileName, "/etc/arrivo.cfg");
     s.keptFiles.push_back("/etc/arrivo.cfg");
     s.watchedDirectories.push_back("/etc");
   }, Ends::well, {}},
  {"arrivo.cfg a device", [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putUserFile(os, c, u);
     os.putDevice(kConfigFileName);
   }, Ends::beforeScan, {"arrivo.cfg", "not a regular file"}},
  {"no user file", [](MemoryOs& os, Config& c, const std::string&, Staged&) { putConfig(os, c); },
   Ends::beforeScan, {kUsersName, nullptr}},
  {"the user file a directory", [](MemoryOs& os, Config& c, const std::string&, Staged&) {
     putConfig(os, c);
     os.putDirectory(c.usersPath);
   }, Ends::beforeScan, {kUsersName, "not a regular file"}},
  {"the user file a dangling link", [](MemoryOs& os, Config& c, const std::string&, Staged&) {
     putConfig(os, c);
     os.putSymbolicLink(c.usersPath, "/data/GONE.DAT");
   }, Ends::beforeScan, {kUsersName, nullptr}},
  {"the user file a link to a file elsewhere", [](MemoryOs& os, Config& c, const std::string& u, Staged& s) {
     putConfig(os, c);
     os.putDirectory("/data");
     os.putFile("/data/USERS.DAT", u);
     os.putSymbolicLink(c.usersPath, "/data/USERS.DAT");
     s.keptFiles.push_back("/data/USERS.DAT");
     s.watchedDirectories.push_back("/data");
   }, Ends::well, {}},
  {"the user file a device", [](MemoryOs& os, Config& c, const std::string&, Staged&) {
     putConfig(os, c);
     os.putDevice(c.usersPath);
   }, Ends::beforeScan, {kUsersName, "not a regular file"}},
  {"the MONO bulletin a link to the user file", [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putBoth(os, c, u);
     os.putSymbolicLink(c.monoPath, c.usersPath);
   }, Ends::beforeScan, {kMonoName, "the same file as the user file"}},
  {"the ANSI bulletin a link to arrivo.cfg", [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putBoth(os, c, u);
     os.putSymbolicLink(c.ansiPath, kConfigFileName);
   }, Ends::beforeScan, {kAnsiName, "the same file as arrivo.cfg"}},
  {"the ANSI bulletin a hard link of the user file", [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putBoth(os, c, u);
     os.putHardLink(c.ansiPath, c.usersPath);
   }, Ends::beforeScan, {kAnsiName, "the same file as the user file"}},
  {"bulletins that are links to a display directory", [](MemoryOs& os, Config& c, const std::string& u, Staged& s) {
     putBoth(os, c, u);
     os.putDirectory("/display");
     os.putFile("/display/BULLET8.BBS", kOldMono);
     os.putSymbolicLink(c.monoPath, "/display/BULLET8.BBS");
     os.putSymbolicLink(c.ansiPath, "/display/BULLET8.ANS");  // dangling: the file is made
     s.monoAt = "/display/BULLET8.BBS";
     s.ansiAt = "/display/BULLET8.ANS";
     s.bulletinLinks = {c.monoPath, c.ansiPath};
     s.watchedDirectories.push_back("/display");
   }, Ends::well, {}},
  {"the MONO bulletin a directory", [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putBoth(os, c, u);
     os.putDirectory(c.monoPath);
   }, Ends::beforeScan, {kMonoName, "not a regular file"}},
  {"a work file a symbolic link", [](MemoryOs& os, Config& c, const std::string& u, Staged& s) {
     putBoth(os, c, u);
     os.putDirectory("/data");
     os.putFile("/data/keep.txt", "not ours\r\n");
     os.putSymbolicLink("arrivo2.dat", "/data/keep.txt");
     s.keptFiles.push_back("/data/keep.txt");
     s.watchedDirectories.push_back("/data");
   }, Ends::beforeScan, {"arrivo2.dat", "symbolic link"}},
  {"a work file a hard link of the user file", [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putBoth(os, c, u);
     os.putHardLink("arrivo1.dat", c.usersPath);
   }, Ends::beforeScan, {"arrivo1.dat", "hard links"}},
  {"the bulletins on a kernel interface file system", [](MemoryOs& os, Config& c, const std::string& u, Staged& s) {
     displayDirectory(os, c, s, 0755);
     os.makeKernelFileSystem("/display");
     putBoth(os, c, u);
   }, Ends::beforeScan, {kMonoName, "kernel interface file system"}},
  {"the current directory on a kernel interface file system",
   [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putBoth(os, c, u);
     os.makeKernelFileSystem(".");
   }, Ends::beforeScan, {"current directory", "kernel interface file system"}},
  // Another run holds the directory's lock and arrivo.cfg's, as a run does
  // where it can have both.
  {"the current directory locked by another run", [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putBoth(os, c, u);
     putOldBulletins(os, c);
     os.holdLockElsewhere(".");
     os.holdLockElsewhere(kConfigFileName);
   }, Ends::beforeScan, {"another arrivo run", "current directory"}},
  // One that could not have the directory's lock (an account that may not
  // read it) holds arrivo.cfg's alone: a run that can lock the directory
  // still waits for it.
  {"arrivo.cfg locked by a run that could not lock the current directory",
   [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putBoth(os, c, u);
     putOldBulletins(os, c);
     os.holdLockElsewhere(kConfigFileName);
   }, Ends::beforeScan, {"another arrivo run", "current directory"}},
  {"an unreadable current directory", [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putBoth(os, c, u);
     os.setPermissions(".", 0300);
   }, Ends::well, {}},
  {"an unreadable current directory, arrivo.cfg locked by another run",
   [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putBoth(os, c, u);
     putOldBulletins(os, c);
     os.setPermissions(".", 0300);
     os.holdLockElsewhere(kConfigFileName);
   }, Ends::beforeScan, {"another arrivo run", "current directory"}},
  {"a display directory that gives no new file, old bulletins in it",
   [](MemoryOs& os, Config& c, const std::string& u, Staged& s) {
     displayDirectory(os, c, s, 0555);
     putOldBulletins(os, c);
     s.inPlace = true;
     putBoth(os, c, u);
   }, Ends::well, {}},
  {"a display directory that gives no new file, no old bulletins",
   [](MemoryOs& os, Config& c, const std::string& u, Staged& s) {
     displayDirectory(os, c, s, 0555);
     putBoth(os, c, u);
   }, Ends::atBulletins, {kMonoName, "Permission denied"}},
  {"an old MONO bulletin written in place, locked by another writer",
   [](MemoryOs& os, Config& c, const std::string& u, Staged& s) {
     displayDirectory(os, c, s, 0555);
     putOldBulletins(os, c);
     os.holdLockElsewhere(c.monoPath);
     s.inPlace = true;
     putBoth(os, c, u);
   }, Ends::atBulletins, {kMonoName, "another writer"}},
  {"no unnamed files in the current directory, old bulletins",
   [](MemoryOs& os, Config& c, const std::string& u, Staged&) {
     putBoth(os, c, u);
     putOldBulletins(os, c);
     os.refuseUnnamedFiles(".");
   }, Ends::well, {}},
}};
// clang-format on

}  // namespace arrivo::fuzz
