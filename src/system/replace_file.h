// Whole-file replacement that never leaves a half-written file behind, and
// nothing temporary that outlasts the next run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arrivo {

// What may never be replaced: a path and how a failure names it.
struct ProtectedFile {
  std::string path;
  std::string what;  // "the user file USERS.DAT"
};

// Replaces the file at path with content; what names it in a failure ("the
// MONO bulletin display/BULLET8.BBS").
//
// The content goes to a new file in the target's directory that has no name
// while it is written (O_TMPFILE), is flushed to disk, and only then gets a
// name, ".<name>.new" beside the target, that is at once renamed over the
// target. A reader sees the old file or the new one, whole; a crash at any
// moment leaves the old or the new one, and at worst that one ".<name>.new",
// which the next replacement of the same file removes. Where the file system
// has no unnamed files, the content is written under ".<name>.new" itself.
// On any failure the target is left byte for byte as it was.
//
// A target that is a symbolic link has the file it points to replaced; the
// link stays. An existing target keeps its permission bits (and, where the
// system lets us, its owner); a new one gets 0666 less the umask. An existing
// target we may not write, or one that is not a regular file, is a failure.
// An existing target that we may write in a directory that we may not is a
// failure too, unless inPlace allows it: then it is written in place, as a
// plain open for writing does: emptied, written, flushed; only there can a
// failure leave it cut short.
//
// When the target exists and is the same file as one of protectedFiles
// (same device and inode), nothing is written and the call fails.
enum class InPlace { refused, allowedInAReadOnlyDirectory };
void replaceFileAtomically(const std::string& path, std::string_view content, const std::string& what,
                           const std::vector<ProtectedFile>& protectedFiles = {},
                           InPlace inPlace = InPlace::refused);

}  // namespace arrivo
