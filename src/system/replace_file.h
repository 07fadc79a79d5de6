// Whole-file replacement that never leaves a half-written file behind, never
// lands on a file it must not, and leaves nothing temporary that outlasts
// the next run.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/file_io.h"

namespace arrivo {

// A file that a write must never land on: a path and how a failure names it
// ("the user file USERS.DAT").
struct ProtectedFile {
  std::string path;
  std::string label;
};

// Where a path leads, symbolic links followed, in the directory they end in.
struct PathTarget {
  std::string directoryPath;       // as the links give it, for messages
  std::shared_ptr<const FileHandle> directory;  // that directory, held open (O_PATH)
  FileInfo directoryInfo;          // what that directory is
  std::string name;                // the last name, in that directory
  std::optional<FileInfo> file;    // what is there now, if anything
};
// The directories opened while paths are followed, by the path that named
// each, so that files of one directory share one descriptor of it.
using DirectoryCache = std::map<std::string, std::pair<std::shared_ptr<const FileHandle>, FileInfo>>;

// Follows path's symbolic links to the name that would really be written,
// even when the last link dangles (then that missing file would be created).
// A missing directory on the way, a link that cannot be read, a link longer
// than the system's limit and a loop are failures.
PathTarget followLinks(const std::string& path, const std::string& label, DirectoryCache* cache = nullptr);
// The same, but nothing when the directory the path leads to does not exist:
// such a path names no file that anything could land on.
std::optional<PathTarget> whereLeads(const std::string& path, const std::string& label,
                                     DirectoryCache* cache = nullptr);
// The same file, or, where there is no file yet, the same name in the same
// directory.
bool sameTarget(const PathTarget& a, const PathTarget& b);
// Protected files as they stand now, each looked up once: where each leads
// (nothing where its directory does not exist), and its label.
struct ResolvedFile {
  std::optional<PathTarget> target;
  std::string label;
};
std::vector<ResolvedFile> resolveAll(const std::vector<ProtectedFile>& files, DirectoryCache* cache = nullptr);
// Fails when target is other's file, or any of the files: "<label> is the
// same file as <the other's label>".
void refuseIfSame(const PathTarget& target, const std::string& label, const ResolvedFile& other);
void refuseProtected(const PathTarget& target, const std::string& label, const std::vector<ResolvedFile>& files);

// A temporary of ours: the name begins with this, goes on with our process
// number and a count, and has no other form (".arrivo-tmp-4711-0"). A person
// would not choose such a name; a later replacement in the same directory
// removes one whose process has ended (see below).
inline constexpr std::string_view kTemporaryPrefix = ".arrivo-tmp-";
bool isTemporaryName(std::string_view name);

enum class InPlace { refused, allowedInAReadOnlyDirectory };

struct Replacement {
  std::string path;
  std::string label;  // "the MONO bulletin display/BULLET8.BBS"
  std::vector<ProtectedFile> protectedFiles;
  InPlace inPlace = InPlace::refused;
  // Syncs the directory after the rename, so that the new name survives a
  // power cut once the call returns.
  bool durableName = false;
};

// Replaces the file at path with content. Returns warnings: where the old
// file's owner or permission bits could not be given to the new one.
//
// The content goes to a new file in the target's directory that has no name
// while it is written (O_TMPFILE), is flushed to disk, and only then gets a
// name of ours (kTemporaryPrefix), created exclusively, that is at once
// renamed over the target. A reader sees the old file or the new one, whole.
// A crash can leave a named temporary only between its naming and the
// rename; it holds an flock for its whole life, so a later replacement in
// that directory that finds one it can lock knows its process has ended and
// removes it. Where the file system has no unnamed files, or /proc is not
// there to name one, the content is written under such a name from the
// start. On any failure the target is left byte for byte as it was, and no
// name of ours stays.
//
// A target that is a symbolic link has the file it points to replaced; the
// link stays. An existing target keeps its permission bits and, where the
// system lets us, its owner and group; a new one gets 0666 less the umask.
// On a file system that keeps no such bits (FAT, some shares) the
// replacement goes on without them.
//
// Failures, with nothing written: a target on a kernel interface file system
// (proc, sysfs and the like); one that exists and is not a regular file, or
// that we may not write; one that is any of protectedFiles (by identity, or
// by directory and name where there is no file yet). An existing regular
// target that we may write, in a directory that refuses us a new file, is a
// failure too, unless inPlace allows it: then it is written in place, through
// the descriptor its checks were made on: emptied, written, flushed; only
// there can a failure leave it cut short.
std::vector<std::string> replaceFileAtomically(const Replacement& replacement, std::string_view content);

}  // namespace arrivo
