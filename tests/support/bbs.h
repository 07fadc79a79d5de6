// A BBS directory for tests of the whole program: arrivo.cfg, a user file and
// the bulletins of an earlier run, each with its own content, so that any of
// them written over or left half-done shows.
#pragma once

#include <string>
#include <vector>

#include "support/old_files.h"
#include "support/scratch.h"
#include "support/user_records.h"

namespace arrivo::test {

// arrivo.cfg as setup writes it.
std::string configText(const std::string& usersPath, const std::string& mono, const std::string& ansi,
                       const std::string& sinceDate = "04/01/94", const std::string& nameChoice = "R");

// count users, all of them new since 04/01/94.
std::vector<TestUser> newUsers(int count);

// USERS.DAT with users, arrivo.cfg naming it and the bulletins bull.txt and
// bull.ans, which hold kOldMono and kOldAnsi.
void stageBbs(const ScratchDir& dir, const std::vector<TestUser>& users);
void stageBbs(const ScratchDir& dir, int users);

// A display directory shared by the nodes of one BBS, each node in a
// directory of its own with a user file of its own (node k has 5 + 4k new
// users, so that no two write the same bulletins) and an arrivo.cfg naming
// the bulletins ../display/B.BBS and ../display/B.ANS, which hold kOldMono
// and kOldAnsi. Beside them, HOST.BBS is a screen of the host's.
struct SharedDisplay {
  ScratchDir root;
  std::string display;
  std::vector<std::string> nodes;
  explicit SharedDisplay(int nodeCount = 2);
};
inline constexpr const char* kHostScreen = "the host's own screen\r\n";

// Names in directory that begin with a dot: what a replacement leaves when
// it does not finish.
std::vector<std::string> temporaryFiles(const std::string& directory);

// Makes every name in directory that begins with a dot two hours older,
// well past the hour after which a temporary of ours counts as a crash's
// leftover: what a later run then finds of a crash long ago.
void ageTemporaries(const std::string& directory);

// The bulletins of stageBbs as they were, and nothing temporary beside them.
void expectOldBulletins(const ScratchDir& dir);

// command (bash) run as the unprivileged user 65534 when the tests run as
// root, for whom permission bits mean nothing; as it is otherwise.
std::string unprivileged(const std::string& command);

}  // namespace arrivo::test
