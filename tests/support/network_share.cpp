/*
 * Mounts one display directory once for each node and points the node's configuration at its own
 * mount. whyNoNetworkShare tells beforehand whether this can work, and mounted tells afterwards
 * whether every mount came up.
 */
#include "support/network_share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/process.h"
#include "support/scratch.h"

namespace arrivo::test {

namespace {

constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";

bool onPath(const std::string& command) {
  return runScript("command -v " + command + " >/dev/null").status == exitedWith(0);
}

}  // namespace

std::string whyNoNetworkShare() {
  if (!onPath("sshfs")) return "sshfs is not installed";
  if (::access(kSftpServer, X_OK) != 0) return std::string(kSftpServer) + " is not installed";
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return "FUSE is not there (/dev/fuse cannot be opened)";
  ::close(fuse);
  return "";
}

NetworkShare::NetworkShare(const SharedDisplay& board) {
  const std::string ssh = board.root.file("ssh");
  // sshfs calls this with ssh's arguments, which the script drops; exec leaves the server talking
  // on the stdin and stdout that sshfs gave it.
  writeFile(ssh, std::string("#!/bin/sh\nexec ") + kSftpServer + "\n");
  ::chmod(ssh.c_str(), 0755);
  for (std::size_t k = 0; k < board.nodes.size(); ++k) {
    const std::string mount = board.root.file("machine" + std::to_string(k + 1));
    makeDirectory(mount);
    const RunResult run = runCommand({"sshfs", "-o", "ssh_command=" + ssh, "share:" + board.display, mount});
    // mounted stays false here, but the mounts made so far are listed, so the destructor still
    // takes them down.
    if (run.status != exitedWith(0)) return;
    mounts.push_back(mount);
    writeFile(board.nodes[k] + "/arrivo.cfg", configText("USERS.DAT", mount + "/B.BBS", mount + "/B.ANS"));
  }
  mounted = true;
}

NetworkShare::~NetworkShare() {
  for (const std::string& mount : mounts) {
    // A mount still in use refuses the plain unmount; -z then detaches it lazily.
    if (runCommand({"fusermount3", "-u", mount}).status != exitedWith(0)) runCommand({"fusermount3", "-u", "-z", mount});
  }
}

}  // namespace arrivo::test
