/*
 * Stages the directory a whole-program test starts from and checks it afterwards. The fixtures
 * write user records, configuration and old bulletins through the scratch helpers. The paths put
 * in arrivo.cfg are relative, so the program must be started in the directory that holds that
 * file. After a run, temporaryFiles is the one rule for what counts as a leftover, shared by the
 * ageing helper and the final check.
 */
#include "support/bbs.h"

#include "support/lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace arrivo::test {

std::string configText(const std::string& usersPath, const std::string& mono, const std::string& ansi,
                       const std::string& sinceDate, const std::string& nameChoice) {
  return quotedLines({"Test BBS", "Sysop", usersPath, mono, ansi, sinceDate, nameChoice});
}

// Days run from 1 to 9 and then wrap, so one digit after "05/0" is enough: k = 8 gives 05/09/94
// and k = 9 gives 05/01/94.
std::vector<TestUser> newUsers(int count) {
  return numberedTestUsers(count, [](int k) { return "05/0" + std::to_string(k % 9 + 1) + "/94"; });
}

void stageBbs(const ScratchDir& dir, const std::vector<TestUser>& users) {
  writeFile(dir.file("USERS.DAT"), userFileBytes(users));
  writeFile(dir.file("arrivo.cfg"), configText("USERS.DAT", "bull.txt", "bull.ans"));
  writeFile(dir.file("bull.txt"), kOldMono);
  writeFile(dir.file("bull.ans"), kOldAnsi);
}

void stageBbs(const ScratchDir& dir, int users) { stageBbs(dir, newUsers(users)); }

SharedDisplay::SharedDisplay(int nodeCount) : display(root.file("display")) {
  makeDirectory(display);
  writeFile(display + "/B.BBS", kOldMono);
  writeFile(display + "/B.ANS", kOldAnsi);
  writeFile(display + "/HOST.BBS", kHostScreen);
  for (int k = 0; k < nodeCount; ++k) {
    nodes.push_back(root.file("node" + std::to_string(k + 1)));
    makeDirectory(nodes.back());
    writeFile(nodes.back() + "/USERS.DAT", userFileBytes(newUsers(5 + 4 * k)));
    writeFile(nodes.back() + "/arrivo.cfg", configText("USERS.DAT", "../display/B.BBS", "../display/B.ANS"));
  }
}

std::vector<std::string> temporaryFiles(const std::string& directory) {
  std::vector<std::string> found;
  for (std::string& name : directoryNames(directory)) {
    if (name[0] == '.') found.push_back(std::move(name));
  }
  return found;
}

void ageTemporaries(const std::string& directory) {
  for (const std::string& name : temporaryFiles(directory)) makeOlder(directory + "/" + name, 2 * 3600);
}

void expectOldBulletins(const ScratchDir& dir) {
  EXPECT_EQ(readFile(dir.file("bull.txt")), kOldMono);
  EXPECT_EQ(readFile(dir.file("bull.ans")), kOldAnsi);
  EXPECT_EQ(temporaryFiles(dir.path), std::vector<std::string>{});
}

// The prefix covers only the first simple command: in "a; b", b would keep root's rights.
std::string unprivileged(const std::string& command) {
  if (::geteuid() != 0) return command;
  return "setpriv --reuid=65534 --regid=65534 --clear-groups -- " + command;
}

}  // namespace arrivo::test
