// Whole-file replacement that never leaves a half-written file behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arrivo {

// Replaces the file at path with content. The content goes to a new file
// created exclusively beside the target, is flushed to disk and closed with
// every step checked, and only then renamed over the target, so a reader sees
// either the old file or the new one, whole. On any failure the temporary
// file is removed and the target is left byte for byte as it was.
//
// A target that is a symbolic link has the file it points to replaced; the
// link stays. An existing target keeps its permission bits (and, where the
// system lets us, its owner); a new one gets 0666 less the umask. An existing
// target we may not write, or one that is not a regular file, is a failure.
//
// When the target exists and is the same file as one of protectedPaths
// (same device and inode), nothing is written and the call fails: the host's
// user file and our own files are never to be replaced by accident.
void replaceFileAtomically(const std::string& path, std::string_view content,
                           const std::vector<std::string>& protectedPaths = {});

}  // namespace arrivo
