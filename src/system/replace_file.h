// Whole-file replacement that never leaves a half-written file behind, never
// lands on a file it must not, and is safe when several writers replace the
// same file at once: nodes of one BBS, machines that share a display
// directory over the network, runs in containers of their own.
#pragma once

#include <chrono>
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

// A directory that a path leads into, held open (O_PATH) so that every look
// at a name in it is a look in that very directory.
struct Directory {
  std::string path;  // as the path and its links give it, for messages
  std::shared_ptr<const FileHandle> handle;
  FileInfo info;
};

// The directories opened while paths are followed, by the path that names
// each, so that the files of one directory share one descriptor of it.
struct Directories {
  std::map<std::string, Directory> byPath;
};

// Where a path leads, symbolic links followed, in the directory they end in.
struct PathTarget {
  Directory directory;
  std::string name;              // the last name, in that directory
  std::optional<FileInfo> file;  // what is there as it was looked at, if anything
};

// Follows path's symbolic links to the name that would really be written,
// even when the last link dangles (then that missing file would be created).
// Each link is read in the directory that holds it, and a relative one
// followed from there, as the system itself does. A missing directory on the
// way (named, with the link that led there), a link that cannot be read, a
// link longer than the system's limit and a loop are failures.
PathTarget followLinks(const std::string& path, const std::string& label, Directories& directories);
// The same, but nothing when the path is empty or a directory it leads into
// does not exist: such a path names no file that anything could land on.
std::optional<PathTarget> whereLeads(const std::string& path, const std::string& label, Directories& directories);

// The same file, or, where neither has a file, the same name in the same
// directory, as the two were looked at.
bool sameTarget(const PathTarget& a, const PathTarget& b);

// A protected file as it was looked up (nothing where its directory does not
// exist).
struct ResolvedFile {
  ProtectedFile file;
  std::optional<PathTarget> target;
};
std::vector<ResolvedFile> resolveAll(const std::vector<ProtectedFile>& files, Directories& directories);

// Fails, "<label> is the same file as <other's label>", when target is
// other's file. Both are looks from the past: a file that another writer has
// replaced since may have handed its number to a new file, so a match is
// looked at again, both paths from the start, and only a match that holds
// then is refused.
void refuseIfSame(const PathTarget& target, const std::string& label, const ResolvedFile& other);
// The same for a file held open, whose identity is current: only other is
// looked at again.
void refuseIfHeldIsSame(const FileInfo& held, const std::string& label, const ResolvedFile& other);

// A temporary of ours: the name begins with this, goes on with our process
// number, a dash and random hex digits (".arrivo-tmp-4711-9c1d0e5fa2b37e64"),
// and has no other form. Unique across processes, machines and containers,
// and never made twice; a person would not choose such a name.
inline constexpr std::string_view kTemporaryPrefix = ".arrivo-tmp-";
bool isTemporaryName(std::string_view name);

// How old, by the file system's own clock, a temporary of ours must be
// before a later replacement in its directory takes it for a crash's
// leftover and removes it. A live replacement holds its temporary for the
// moment its content takes to write; on a network share no lock shows
// whether another machine's writer is still alive, so age is the proof.
inline constexpr std::chrono::hours kLeftoverAge{1};

// How long an in-place write waits for another writer's lock on the file.
inline constexpr std::chrono::seconds kInPlacePatience{60};

enum class InPlace { refused, allowed };

struct Replacement {
  std::string path;
  std::string label;  // "the MONO bulletin display/BULLET8.BBS"
  std::vector<ProtectedFile> protectedFiles;
  InPlace inPlace = InPlace::refused;
  // Syncs the directory after the rename, so that the new name survives a
  // power cut once the call returns.
  bool durableName = false;
};

// Replaces the file at path with content. Returns warnings: what the new
// file could not keep of the old one (owner, group, permission bits,
// extended attributes), another name (hard link) that still shows the old
// file, and a name that may not survive a power cut.
//
// The content goes to a new file in the target's directory, made with the
// mode it must have: the old file's bits, or 0666 less the umask. While it is
// written it has no name (O_TMPFILE), or, where the file system has no
// unnamed files, a temporary name of ours (kTemporaryPrefix) that nobody else
// can take. It is given the old file's owner, group and extended attributes
// where the system lets us, flushed to disk, named, and only then renamed
// over the target. A reader sees the old file or the new one, whole. The old
// file is only looked at, never held open across the rename (a share would
// keep it hidden and then delete it).
//
// Another writer may replace the same file meanwhile: the target is looked
// at again before the rename, checked again if it changed, and the last
// writer wins, whole. Temporaries that a crash left in the directory, older
// than kLeftoverAge by the file system's clock, are removed; young ones are
// another writer's and are left alone.
//
// A target that is a symbolic link has the file it points to replaced; the
// link stays. On a file system that keeps no such bits (FAT, some shares)
// the replacement goes on without them, with a warning.
//
// Failures, with nothing written: a target on a kernel interface file system
// (proc, sysfs and the like); one that exists and is not a regular file, or
// that we may not write; one that is any of protectedFiles (by identity, or
// by directory and name where there is no file yet). Where a whole new file
// cannot be put in place (the directory refuses us a new file; a sticky
// directory refuses the rename over another's file; the target is a mount
// point of its own) an existing target is written in place if inPlace
// allows it, and the failure says why otherwise. In place it is written
// through the descriptor its checks were made on, under an flock held for
// the whole write so that in-place writers take turns: emptied, written,
// flushed; only there can a failure leave it cut short. On any failure no
// name of ours stays.
std::vector<std::string> replaceFileAtomically(const Replacement& replacement, std::string_view content);

}  // namespace arrivo
