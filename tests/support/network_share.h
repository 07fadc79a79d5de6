// A network share in a test: one directory served over SFTP and mounted with
// sshfs at several places, each mount standing for another machine that
// shares the BBS's display directory. The server is the system's own
// sftp-server, started by sshfs through a one-line stand-in for ssh: no
// network and no login are involved, but every file call goes through FUSE
// and the SFTP protocol as it would between two machines. Locks taken on one
// mount are not seen on another, as between machines on such a share.
#pragma once

#include <string>
#include <vector>

#include "support/bbs.h"

namespace arrivo::test {

// Why no share can be mounted here (no sshfs, no sftp-server, no FUSE), or
// empty when one can.
std::string whyNoNetworkShare();

// The display directory of board served and mounted once for each node, the
// node's arrivo.cfg naming its bulletins through its own mount; unmounted
// when it goes.
struct NetworkShare {
  std::vector<std::string> mounts;
  bool mounted = false;

  explicit NetworkShare(const SharedDisplay& board);
  ~NetworkShare();
  NetworkShare(const NetworkShare&) = delete;
  NetworkShare& operator=(const NetworkShare&) = delete;
};

}  // namespace arrivo::test
