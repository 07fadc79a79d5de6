/*
 * Keeps a small file system, a descriptor table, signal settings and a clock in memory, and
 * answers system calls from them. Calls that take a path go through walk, which finds the
 * directory, the last name and the Node there; calls on a descriptor go through fileOf to an
 * OpenFile, which holds its Node, offset and lock. All of it lives in one State, which reset()
 * brings back to a fresh start before a run is staged. The staging methods abort on a mistake,
 * while the calls themselves report failure through errno as the system does. A request outside
 * what is modelled aborts too, so that no run goes on from an invented answer.
 */
#include "memory_os.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace arrivo::fuzz {

namespace {

// Descriptors run from 0 to 1023; when all are taken, allocate gives EMFILE.
constexpr int kMostDescriptors = 1024;
// walk counts the links of one path together, wherever they stand in it: the 40th is still
// followed, the 41st gives ELOOP.
constexpr int kMostLinks = 40;  // as the system's own limit on one path
// Waits for time alone in one run. No time passes here, while the program
// measures its pauses by the real clock: a run that keeps waiting for time
// is spinning until a real deadline, which a fuzz target must not hide.
constexpr unsigned long kTmpfsMagic = 0x01021994;
constexpr unsigned long kProcMagic = 0x9fa0;
// Written without its leading slash, because walk has already taken the slashes off when it
// compares.
constexpr std::string_view kDescriptorLinks = "proc/self/fd/";

// Aborts, so that a fuzz run stops at the exact call the model lacks. Being noreturn, it can also
// end functions that have a result, such as raise and localTime, without a return statement.
[[noreturn]] void unsupported(const std::string& what) {
  std::fprintf(stderr, "memory system: %s is not supported here\n", what.c_str());
  std::abort();
}

// For errors of whoever sets up a run, not of the program under test: a missing parent directory
// or a name already taken ends the process with the errno's text.
[[noreturn]] void cannotStage(const std::string& what, const std::string& path, int error) {
  std::fprintf(stderr, "memory system: cannot %s %s: %s\n", what.c_str(), path.c_str(), std::strerror(error));
  std::abort();
}

int failWith(int error) {
  errno = error;
  return -1;
}

enum class Kind { directory, file, link, device };
enum class Device { none, input, screen, errors };

struct OpenFile;

// A node is owned by the directory entries that name it and the open file descriptions on it, so
// an unlinked file lives on until its last close. walk hands out plain pointers; a call that keeps
// a node gets its share through shared_from_this.
struct Node : std::enable_shared_from_this<Node> {
  Kind kind = Kind::file;
  Device device = Device::none;
  ino_t inode = 0;
  mode_t permissions = 0;
  uid_t owner = MemoryOs::kOwner;
  gid_t group = MemoryOs::kGroup;
  // For a file, the number of its names. For a directory, 2 plus the number of directories in it,
  // and 0 once it is removed, which removed() tests.
  nlink_t links = 0;
  std::string data;                                                   // a file's content, a link's target
  std::map<std::string, std::shared_ptr<Node>, std::less<>> entries;  // a directory's
  // A directory's; the root's is itself; none once removed. A directory
  // with names in it cannot be removed, so a parent outlives its children.
  Node* parent = nullptr;
  bool linkable = false;  // unnamed from O_TMPFILE without O_EXCL: may get a name
  bool kernelFileSystem = false;  // proc's type for fileSystemType; inherited by what is made in it
  bool noUnnamedFiles = false;    // a directory where O_TMPFILE is not supported
  // The holders of locks are compared by address and not looked into. That is why a constant that
  // belongs to no descriptor, kAnotherProcess, can serve as one.
  const OpenFile* exclusiveLock = nullptr;
  std::vector<const OpenFile*> sharedLocks;
};

// Does nothing for a holder without a lock here, so letGo can call it on each description that
// ends and flock before each change of lock.
void releaseLock(Node& node, const OpenFile* holder) {
  if (node.exclusiveLock == holder) node.exclusiveLock = nullptr;
  std::erase(node.sharedLocks, holder);
}

// An open file description: what dup2 shares and a close of the last
// descriptor ends, with its flock. Kept for the next open once it ends: a
// run opens some eighty files, and an allocation is dear in a fuzz build.
struct OpenFile {
  std::shared_ptr<Node> node;
  // Shared by all descriptors of the description, as is the offset: a change by F_SETFL through
  // one is seen through the others. Close-on-exec is not among them, since it belongs to the
  // single descriptor.
  int flags = 0;  // access mode, O_PATH, O_APPEND, O_NONBLOCK
  off_t offset = 0;
  int descriptors = 0;  // that share it
};

// A null file marks a free slot, which allocate may fill and fileOf reports as not open.
struct Descriptor {
  OpenFile* file = nullptr;
  bool closeOnExec = false;
};

// The open file description of another process that holds a lock.
const OpenFile kAnotherProcess{};

// O_RDONLY is zero, so the access mode has to be masked out and compared as a number, not tested
// as a bit. O_RDWR passes both this test and the next; a description opened with O_PATH passes
// neither.
bool mayRead(const OpenFile& file) { return (file.flags & O_PATH) == 0 && (file.flags & O_ACCMODE) != O_WRONLY; }
bool mayWrite(const OpenFile& file) { return (file.flags & O_PATH) == 0 && (file.flags & O_ACCMODE) != O_RDONLY; }
// All the bits asked for must be set: with permissions 0555, a request for write and search (0300)
// leaves 0100 and is refused. The callers pass the owner's bits, for the nodes made here belong to
// the user the program runs as.
bool allows(const Node& node, mode_t bits) { return (node.permissions & bits) == bits; }
bool isDotName(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

struct MemoryOs::State {
  std::shared_ptr<Node> root;
  std::shared_ptr<Node> current;
  ino_t nextInode = 2;
  unsigned long long randomDrawn = 0;  // the random source: a count, so that names differ
  // The index is the descriptor's number. The vector grows when a higher number is first used, and
  // so a reference into it does not survive a call of allocate.
  std::vector<Descriptor> descriptors;
  // Held through unique_ptr, so a description stays at its address when this vector grows;
  // descriptors and locks point to it directly.
  std::vector<std::unique_ptr<OpenFile>> openFiles;  // every description ever made
  std::vector<OpenFile*> unusedOpenFiles;
  // Descriptors 0, 1 and 2 lead to these; they outlive a reset.
  std::shared_ptr<Node> input;
  std::shared_ptr<Node> screenDevice;
  std::shared_ptr<Node> errorsDevice;
  mode_t mask = 022;
  std::string inputBytes;
  std::size_t inputTaken = 0;
  // The one setting here that reset() leaves alone: a choice made once holds for the runs that
  // follow.
  bool keepScreen = false;
  std::string screen;
  // Counted even when the screen is not kept, so that the amount of output can be judged without
  // storing it.
  std::size_t screenBytes = 0;
  std::string errors;
  std::array<struct sigaction, NSIG> actions{};
  sigset_t blocked{};
  // The steady clock, which moves only by the time limits of the waits.
  std::chrono::nanoseconds steadyTime{std::chrono::hours(1)};
};

namespace {

using State = MemoryOs::State;

// The node has no name and no links yet; the caller adds both. Masking with 07777 keeps file type
// bits out of the permissions, which fillStatus relies on when it joins the two.
std::shared_ptr<Node> newNode(State& s, Kind kind, mode_t permissions) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->inode = s.nextInode++;
  node->permissions = permissions & 07777;
  return node;
}

// A directory made in dir under name.
std::shared_ptr<Node> addDirectory(State& s, Node& dir, std::string_view name, mode_t permissions) {
  std::shared_ptr<Node> made = newNode(s, Kind::directory, permissions);
  // Its name and its own "." make two links; the ".." in it is the one added to the parent below.
  made->links = 2;
  made->parent = &dir;
  made->kernelFileSystem = dir.kernelFileSystem;
  // The name must be free, which the callers check first: emplace leaves an existing entry as it
  // is, and the parent's count would still go up.
  dir.entries.emplace(name, made);
  ++dir.links;
  return made;
}

// Null for a negative number, one beyond the table, and a closed slot alike; the callers turn that
// into EBADF, or ENOENT for a link below /proc.
OpenFile* fileOf(State& s, int fd) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= s.descriptors.size()) return nullptr;
  return s.descriptors[static_cast<std::size_t>(fd)].file;
}

// The description comes back with no descriptor counted. It must go to allocate next, which counts
// the first one or, if the table is full, puts the description back among the unused.
OpenFile* newOpenFile(State& s, std::shared_ptr<Node> node, int flags) {
  if (s.unusedOpenFiles.empty()) {
    s.openFiles.push_back(std::make_unique<OpenFile>());
    s.unusedOpenFiles.push_back(s.openFiles.back().get());
  }
  OpenFile* file = s.unusedOpenFiles.back();
  s.unusedOpenFiles.pop_back();
  *file = OpenFile{std::move(node), flags, 0, 0};
  return file;
}

// One descriptor fewer for file; the last one ends the description and its
// lock.
void letGo(State& s, OpenFile* file) {
  if (--file->descriptors > 0) return;
  // The lock goes before the node is let go: releaseLock needs the node, and resetting the pointer
  // may destroy it. A description put back with its lock would also pass that lock on to whoever
  // reuses it.
  releaseLock(*file->node, file);
  file->node.reset();
  s.unusedOpenFiles.push_back(file);
}

// The lowest free descriptor from lowest on, as the system gives them.
int allocate(State& s, OpenFile* file, bool closeOnExec, int lowest = 0) {
  for (int fd = lowest; fd < kMostDescriptors; ++fd) {
    const auto at = static_cast<std::size_t>(fd);
    if (at >= s.descriptors.size()) s.descriptors.resize(at + 1);
    if (s.descriptors[at].file == nullptr) {
      s.descriptors[at] = Descriptor{file, closeOnExec};
      ++file->descriptors;
      return fd;
    }
  }
  // A new description has no descriptor and would be lost, so it is counted up to 1 and let go,
  // which ends it the usual way. One that was being duplicated by fcntl still has its other
  // descriptors and stays as it is.
  if (file->descriptors == 0) {
    ++file->descriptors;
    letGo(s, file);
  }
  return failWith(EMFILE);
}

// ---- paths.

// Where a path leads: the directory that holds (or would hold) its last
// name, that name, and what is there. The nodes stay alive for as long as
// nothing is removed, which is until the call that walked returns.
struct Walk {
  // An error of 0 with a null node means that the path is good up to its last name, which is
  // missing: dir and name then tell where it can be made.
  int error = 0;
  Node* dir = nullptr;
  // A string of its own and not a view, because the name may come from a link's target that walk
  // holds in a local variable.
  std::string name;  // "." for a path that ends at "/" or "."
  Node* node = nullptr;
  bool trailingSlash = false;
  // Set together with node alone; dir stays null and name empty, so a caller must not use those
  // two.
  bool throughDescriptor = false;  // "/proc/self/fd/N": the open file itself
};

Walk failedWalk(int error) {
  Walk walk;
  walk.error = error;
  return walk;
}

// rest is a path below "/" that begins with "proc": only the links to the
// process's own descriptors, followed, are there.
Walk throughDescriptorLink(State& s, std::string_view rest, bool followLast) {
  const std::string shown = "/" + std::string(rest);
  if (rest.substr(0, kDescriptorLinks.size()) != kDescriptorLinks) unsupported("the path " + shown);
  const std::string_view number = rest.substr(kDescriptorLinks.size());
  int fd = -1;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
  // The whole rest must be one number: "12x" stops before its end, "-1" is negative and a number
  // too big for int is an error, and each of them aborts.
  if (number.empty() || error != std::errc{} || end != number.data() + number.size() || fd < 0)
    unsupported("the path " + shown);
  if (!followLast) unsupported("the link " + shown + " itself, not followed");
  const OpenFile* file = fileOf(s, fd);
  // A closed descriptor has no link below /proc, so the answer is ENOENT here, where a call on the
  // descriptor itself would give EBADF.
  if (file == nullptr) return failedWalk(ENOENT);
  Walk walk;
  walk.node = file->node.get();
  walk.throughDescriptor = true;
  return walk;
}

// Takes one name per turn from the front of rest and moves at down the tree. A link puts its
// target in front of what remains, and the loop goes on with the new path. dirFd counts only for a
// relative path; an absolute one ignores it, even when it is not open.
Walk walk(State& s, int dirFd, std::string_view path, bool followLast) {
  if (path.empty()) return failedWalk(ENOENT);
  Node* at = nullptr;
  if (path[0] != '/') {
    if (dirFd == AT_FDCWD) {
      at = s.current.get();
    } else {
      const OpenFile* file = fileOf(s, dirFd);
      if (file == nullptr) return failedWalk(EBADF);
      if (file->node->kind != Kind::directory) return failedWalk(ENOTDIR);
      at = file->node.get();
    }
  }
  std::string expanded;  // the path once a link in it was replaced by its target
  std::string_view rest = path;
  int linksFollowed = 0;
  for (;;) {
    // Runs for an absolute path and again for a link whose target is absolute: both go on from the
    // root. A path of slashes alone gives the root itself, with the name ".".
    if (!rest.empty() && rest[0] == '/') {
      at = s.root.get();
      const std::size_t start = rest.find_first_not_of('/');
      rest = start == std::string_view::npos ? std::string_view() : rest.substr(start);
      if (rest.empty()) {
        Walk walk;
        walk.dir = at;
        walk.name = ".";
        walk.node = at;
        return walk;
      }
      if (rest == "proc" || rest.substr(0, 5) == "proc/") return throughDescriptorLink(s, rest, followLast);
    }
    // at is a directory whenever this line is reached: the start was checked above, and a child is
    // checked before the walk moves into it. Search permission is asked of each directory on the
    // way, the last one included.
    if (!allows(*at, S_IXUSR)) return failedWalk(EACCES);
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    // Skips repeated slashes. In "a//b/" the first name is "a", the slash is at 1 and next is 3,
    // so "b/" remains. In the second turn nothing follows the slash, so "b" is the last name and
    // has a trailing slash.
    const std::size_t next = slash == std::string_view::npos ? slash : rest.find_first_not_of('/', slash);
    const bool last = next == std::string_view::npos;
    const bool trailingSlash = last && slash != std::string_view::npos;
    const std::string_view remaining = last ? std::string_view() : rest.substr(next);

    Node* child = nullptr;
    if (name == ".") {
      child = at;
    } else if (name == "..") {
      child = at->parent;
      // A removed directory has lost its parent, so ".." leads nowhere from a current directory or
      // descriptor that still holds it.
      if (child == nullptr) return failedWalk(ENOENT);
    } else if (const auto found = at->entries.find(name); found != at->entries.end()) {
      child = found->second.get();
    }
    // A link in the middle of a path is followed whatever the caller asked, and so is a last one
    // with a slash behind it, since the slash asks for the directory it leads to.
    if (child != nullptr && child->kind == Kind::link && (!last || followLast || trailingSlash)) {
      if (++linksFollowed > kMostLinks) return failedWalk(ELOOP);
      if (child->data.empty()) return failedWalk(ENOENT);
      // A relative target goes on from the link's own directory: at stays.
      std::string target = child->data;
      // For "a/link/b" with a link to "../x", the new path is "../x/b", walked from directory a. A
      // trailing slash is put back as well, so that the target still has to be a directory.
      if (!last) {
        target += '/';
        target += remaining;
      } else if (trailingSlash) {
        target += '/';
      }
      // The new path is built apart and moved in only now: after an earlier link, remaining is a
      // view into expanded, and writing there directly would destroy the text being copied.
      expanded = std::move(target);
      rest = expanded;
      continue;
    }
    // Reached with child null when the last name does not exist. That is no error here, since
    // openAt, linkAt and renameAt may be about to make it; each caller decides what a missing node
    // means.
    if (last) {
      if (trailingSlash && child != nullptr && child->kind != Kind::directory) return failedWalk(ENOTDIR);
      Walk walk;
      walk.dir = at;
      walk.name = name;
      walk.node = child;
      walk.trailingSlash = trailingSlash;
      return walk;
    }
    if (child == nullptr) return failedWalk(ENOENT);
    if (child->kind != Kind::directory) return failedWalk(ENOTDIR);
    at = child;
    rest = remaining;
  }
}

// The directory named by dirFd for a call on the directory itself.
Node* directoryOf(State& s, int dirFd, int& error) {
  // Writes error only when it returns null, so the caller's value stays untouched on success.
  if (dirFd == AT_FDCWD) return s.current.get();
  const OpenFile* file = fileOf(s, dirFd);
  if (file == nullptr) {
    error = EBADF;
    return nullptr;
  }
  if (file->node->kind != Kind::directory) {
    error = ENOTDIR;
    return nullptr;
  }
  return file->node.get();
}

// A name may be added to or taken from the directory.
bool mayChange(const Node& dir) { return allows(dir, S_IWUSR | S_IXUSR); }

// A directory that was removed takes no new name.
bool removed(const Node& dir) { return dir.links == 0; }

void fillStatus(const Node& node, FileInfo* status) {
  *status = {};
  // All files and directories share one device number, so two of them are told apart by the inode
  // alone. Devices carry another number.
  status->device = node.kind == Kind::device ? makedev(0, 5) : makedev(0, 42);
  status->inode = node.inode;
  mode_t type = S_IFREG;
  if (node.kind == Kind::directory) type = S_IFDIR;
  if (node.kind == Kind::link) type = S_IFLNK;
  if (node.kind == Kind::device) type = S_IFCHR;
  status->mode = type | node.permissions;
  status->links = node.kind == Kind::device ? 1 : node.links;
  status->owner = node.owner;
  status->group = node.group;
  if (node.kind == Kind::file || node.kind == Kind::link) status->size = static_cast<long long>(node.data.size());
  if (node.kind == Kind::directory) status->size = 4096;
}

// The offset matters for files only. The input keeps its own position in State, so whichever
// descriptor reads from it takes the next bytes, and they are gone for the others.
ssize_t readFrom(State& s, OpenFile& file, char* buffer, std::size_t size, off_t offset) {
  Node& node = *file.node;
  if (node.kind == Kind::directory) return failWith(EISDIR);
  if (node.kind == Kind::device) {
    // The screen, the error output and a device from putDevice are at their end at once.
    if (node.device != Device::input) return 0;
    const std::size_t n = std::min(size, s.inputBytes.size() - s.inputTaken);
    std::memcpy(buffer, s.inputBytes.data() + s.inputTaken, n);
    s.inputTaken += n;
    return static_cast<ssize_t>(n);
  }
  const auto at = static_cast<std::size_t>(offset);
  // Also guards the subtraction below, which would wrap round for an offset past the end. With 10
  // bytes of data and an offset of 8, a read of 4 gets 2.
  if (at >= node.data.size()) return 0;
  const std::size_t n = std::min(size, node.data.size() - at);
  std::memcpy(buffer, node.data.data() + at, n);
  return static_cast<ssize_t>(n);
}

}  // namespace

MemoryOs::MemoryOs() : state_(std::make_unique<State>()) {
  State& s = *state_;
  // Numbered apart from the files, which count from 2 anew at each reset.
  ino_t inode = 1'000'000;
  for (std::shared_ptr<Node>* device : {&s.input, &s.screenDevice, &s.errorsDevice}) {
    *device = std::make_shared<Node>();
    (*device)->kind = Kind::device;
    (*device)->inode = inode++;
    (*device)->permissions = 0666;
    (*device)->links = 1;
  }
  s.input->device = Device::input;
  s.screenDevice->device = Device::screen;
  s.errorsDevice->device = Device::errors;
  reset();
}

MemoryOs::~MemoryOs() = default;

// Everything a run can change goes back to its start: the root gets inode 2 and the current
// directory 3, so runs with the same staging see the same numbers. What was staged before is gone,
// so staging comes after this call.
void MemoryOs::reset() {
  State& s = *state_;
  // The descriptions first: their locks are kept on the nodes they hold.
  for (Descriptor& descriptor : s.descriptors) {
    if (descriptor.file != nullptr) letGo(s, descriptor.file);
  }
  s.descriptors.clear();
  s.nextInode = 2;
  s.randomDrawn = 0;
  s.root = newNode(s, Kind::directory, 0755);
  s.root->links = 2;
  // The root is its own parent, which makes ".." at the top stay there. The pointer is a plain
  // one, so the tree does not keep itself alive.
  s.root->parent = s.root.get();
  // substr(1) takes off the leading slash to get the entry's name; kCurrentDirectory must
  // therefore be a single name directly below the root.
  s.current = addDirectory(s, *s.root, std::string_view(kCurrentDirectory).substr(1), 0755);
  // The table is empty here, so the three calls get 0, 1 and 2 in this order: input, screen, error
  // output. Another order would exchange them.
  allocate(s, newOpenFile(s, s.input, O_RDONLY), false);
  allocate(s, newOpenFile(s, s.screenDevice, O_WRONLY), false);
  allocate(s, newOpenFile(s, s.errorsDevice, O_WRONLY), false);
  s.mask = 022;
  s.inputBytes.clear();
  s.inputTaken = 0;
  s.screen.clear();
  s.screenBytes = 0;
  s.errors.clear();
  s.actions = {};
  sigemptyset(&s.blocked);
  s.steadyTime = std::chrono::hours(1);
}

// ---- staging and looking.

void MemoryOs::putFile(const std::string& path, std::string_view content, mode_t permissions) {
  State& s = *state_;
  // Follows a link at the end of the path: content goes to the link's target, and a link to a
  // missing file makes that file.
  const Walk at = walk(s, AT_FDCWD, path, true);
  if (at.error != 0) cannotStage("put the file", path, at.error);
  if (at.node) {
    if (at.node->kind != Kind::file) cannotStage("put the file", path, EISDIR);
    // Only the content changes. The file keeps its inode, permissions and names, and a descriptor
    // already open on it reads the new bytes.
    at.node->data = content;
    return;
  }
  if (at.throughDescriptor || isDotName(at.name)) cannotStage("put the file", path, EINVAL);
  std::shared_ptr<Node> file = newNode(s, Kind::file, permissions);
  file->data = content;
  file->links = 1;
  file->kernelFileSystem = at.dir->kernelFileSystem;
  at.dir->entries.emplace(at.name, file);
}

void MemoryOs::putDirectory(const std::string& path, mode_t permissions) {
  State& s = *state_;
  // The last name is not followed, so a link under this name counts as taken, even one that leads
  // nowhere. Parents are not made along the way and have to be staged first.
  const Walk at = walk(s, AT_FDCWD, path, false);
  if (at.error != 0) cannotStage("make the directory", path, at.error);
  if (at.node || at.throughDescriptor || isDotName(at.name)) cannotStage("make the directory", path, EEXIST);
  addDirectory(s, *at.dir, at.name, permissions);
}

void MemoryOs::putSymbolicLink(const std::string& path, const std::string& target) {
  State& s = *state_;
  const Walk at = walk(s, AT_FDCWD, path, false);
  if (at.error != 0) cannotStage("make the link", path, at.error);
  if (at.node || at.throughDescriptor || isDotName(at.name)) cannotStage("make the link", path, EEXIST);
  // The system makes no link to nothing.
  if (target.empty()) cannotStage("make the link", path, ENOENT);
  std::shared_ptr<Node> link = newNode(s, Kind::link, 0777);
  // The target is kept as text and looked up at each walk, so it may be missing now and be staged
  // later, or not at all.
  link->data = target;
  link->links = 1;
  at.dir->entries.emplace(at.name, link);
}

void MemoryOs::putHardLink(const std::string& path, const std::string& existing) {
  State& s = *state_;
  const Walk from = walk(s, AT_FDCWD, existing, true);
  if (from.error != 0 || !from.node || from.node->kind == Kind::directory)
    cannotStage("link to", existing, from.error != 0 ? from.error : from.node ? EPERM : ENOENT);
  const Walk at = walk(s, AT_FDCWD, path, false);
  if (at.error != 0) cannotStage("make the link", path, at.error);
  if (at.node || at.throughDescriptor || isDotName(at.name)) cannotStage("make the link", path, EEXIST);
  // Both names share one node, so content and permissions written through one are seen through the
  // other.
  at.dir->entries.emplace(at.name, from.node->shared_from_this());
  ++from.node->links;
}

void MemoryOs::putDevice(const std::string& path) {
  State& s = *state_;
  const Walk at = walk(s, AT_FDCWD, path, false);
  if (at.error != 0) cannotStage("make the device", path, at.error);
  if (at.node || at.throughDescriptor || isDotName(at.name)) cannotStage("make the device", path, EEXIST);
  // Its device stays Device::none: a read is at the end at once, and a write reports all bytes as
  // written and drops them.
  std::shared_ptr<Node> device = newNode(s, Kind::device, 0666);
  device->links = 1;
  at.dir->entries.emplace(at.name, device);
}

namespace {

Node& stagedNode(State& s, const std::string& path, const char* what) {
  const Walk at = walk(s, AT_FDCWD, path, true);
  if (at.error != 0) cannotStage(what, path, at.error);
  if (!at.node) cannotStage(what, path, ENOENT);
  // A plain reference: it holds as long as the tree keeps the node, so use it before anything is
  // removed or reset.
  return *at.node;
}

Node& stagedDirectory(State& s, const std::string& path, const char* what) {
  Node& node = stagedNode(s, path, what);
  if (node.kind != Kind::directory) cannotStage(what, path, ENOTDIR);
  return node;
}

}  // namespace

void MemoryOs::setPermissions(const std::string& path, mode_t permissions) {
  stagedNode(*state_, path, "set the permissions of").permissions = permissions & 07777;
}

void MemoryOs::makeKernelFileSystem(const std::string& path) {
  // What is made in the directory afterwards takes the mark over; entries already there keep
  // theirs. Mark it before filling it.
  stagedDirectory(*state_, path, "make a kernel file system of").kernelFileSystem = true;
}

void MemoryOs::refuseUnnamedFiles(const std::string& path) {
  // Unlike the kernel mark, this one is not passed on to directories made inside.
  stagedDirectory(*state_, path, "refuse unnamed files in").noUnnamedFiles = true;
}

void MemoryOs::holdLockElsewhere(const std::string& path) {
  Node& node = stagedNode(*state_, path, "hold a lock on");
  // The lock now belongs to a description that has no descriptor here, so no flock or close in the
  // run can release it.
  node.sharedLocks.clear();
  node.exclusiveLock = &kAnotherProcess;
}

bool MemoryOs::exists(const std::string& path) {
  // Looks at the name itself: a link to a missing file exists here, while fileContent, which
  // follows links, finds nothing for it. A missing or non-directory parent is a plain no; other
  // errors, such as a directory that may not be searched, abort.
  const Walk at = walk(*state_, AT_FDCWD, path, false);
  if (at.error == ENOENT || at.error == ENOTDIR) return false;
  if (at.error != 0) cannotStage("look at", path, at.error);
  return at.node != nullptr;
}

std::optional<std::string> MemoryOs::fileContent(const std::string& path) {
  const Walk at = walk(*state_, AT_FDCWD, path, true);
  if (at.error == ENOENT || at.error == ENOTDIR) return std::nullopt;
  if (at.error != 0) cannotStage("read", path, at.error);
  if (!at.node || at.node->kind != Kind::file) return std::nullopt;
  return at.node->data;
}

std::vector<std::string> MemoryOs::names(const std::string& path) {
  const Walk at = walk(*state_, AT_FDCWD, path, true);
  if (at.error != 0) cannotStage("list", path, at.error);
  if (!at.node || at.node->kind != Kind::directory) cannotStage("list", path, ENOTDIR);
  std::vector<std::string> names;
  // In the byte order of the names, since the entries are a sorted map; "." and ".." are not among
  // them.
  for (const auto& entry : at.node->entries) names.push_back(entry.first);
  return names;
}

void MemoryOs::setInput(std::string_view bytes) {
  state_->inputBytes = bytes;
  state_->inputTaken = 0;
}

void MemoryOs::keepScreen(bool keep) { state_->keepScreen = keep; }
const std::string& MemoryOs::screen() const { return state_->screen; }
std::size_t MemoryOs::screenBytes() const { return state_->screenBytes; }
const std::string& MemoryOs::errors() const { return state_->errors; }

int MemoryOs::openDescriptors() const {
  int open = 0;
  // Starts behind the three standard descriptors, so after a run that closed all it opened the
  // count is 0.
  for (std::size_t fd = 3; fd < state_->descriptors.size(); ++fd) {
    if (state_->descriptors[fd].file != nullptr) ++open;
  }
  return open;
}

// ---- files and directories.

int MemoryOs::openAt(int dir, const char* path, int flags, mode_t mode) {
  State& s = *state_;
  // Flags outside this set abort, because ignoring one would make an open succeed on other terms
  // than the program asked for.
  constexpr int kKnown = O_ACCMODE | O_CREAT | O_EXCL | O_NOCTTY | O_TRUNC | O_APPEND | O_NONBLOCK | O_DIRECTORY |
                         O_NOFOLLOW | O_CLOEXEC | O_PATH | O_TMPFILE | O_LARGEFILE;
  if ((flags & ~kKnown) != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%#o", static_cast<unsigned>(flags & ~kKnown));
    unsupported(std::string("the open flags ") + text);
  }
  // With O_PATH the system looks at these alone.
  if ((flags & O_PATH) != 0) flags &= O_PATH | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW;
  const int access = flags & O_ACCMODE;
  if (access == O_ACCMODE) return failWith(EINVAL);
  const bool closeOnExec = (flags & O_CLOEXEC) != 0;
  // What F_GETFL shows later and mayRead and mayWrite test. O_CREAT, O_TRUNC and the like act
  // once, during the open, and close-on-exec goes to the descriptor.
  const int kept = (flags & O_PATH) != 0 ? O_PATH : access | (flags & (O_APPEND | O_NONBLOCK));

  // O_TMPFILE contains the bit of O_DIRECTORY, so the whole value has to match; a test for any
  // common bit would take a plain open of a directory for one of these.
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    if (access == O_RDONLY || (flags & O_CREAT) != 0) return failWith(EINVAL);
    const Walk at = walk(s, dir, path, true);
    if (at.error != 0) return failWith(at.error);
    if (!at.node) return failWith(ENOENT);
    if (at.node->kind != Kind::directory) return failWith(ENOTDIR);
    if (!mayChange(*at.node)) return failWith(EACCES);
    if (removed(*at.node)) return failWith(ENOENT);
    if (at.node->noUnnamedFiles) return failWith(EOPNOTSUPP);
    // The file has no entry and no links, so only its description keeps it alive: it is gone at
    // the last close unless linkAt gives it a name first. The mode is cut by the mask, as 0666
    // with 022 gives 0644.
    const std::shared_ptr<Node> file = newNode(s, Kind::file, mode & ~s.mask);
    file->linkable = (flags & O_EXCL) == 0;
    file->kernelFileSystem = at.node->kernelFileSystem;
    return allocate(s, newOpenFile(s, file, kept), closeOnExec);
  }

  const bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  // With O_CREAT and O_EXCL a link at the end is not followed, so even one that leads nowhere is
  // found as a node and gives EEXIST, and no file is made at its target.
  const Walk at = walk(s, dir, path, (flags & O_NOFOLLOW) == 0 && !exclusive);
  if (at.error != 0) return failWith(at.error);
  std::shared_ptr<Node> node = at.node != nullptr ? at.node->shared_from_this() : nullptr;
  if (!node) {
    if ((flags & O_CREAT) == 0) return failWith(ENOENT);
    if ((flags & O_DIRECTORY) != 0) unsupported("O_CREAT with O_DIRECTORY");
    if (at.trailingSlash) return failWith(EISDIR);
    if (!mayChange(*at.dir)) return failWith(EACCES);
    if (removed(*at.dir)) return failWith(ENOENT);
    node = newNode(s, Kind::file, mode & ~s.mask);
    node->links = 1;
    node->kernelFileSystem = at.dir->kernelFileSystem;
    at.dir->entries.emplace(at.name, node);
    // A file just made is opened without a look at its permissions, which bind later opens: mode
    // 0400 can be combined with writing here.
    return allocate(s, newOpenFile(s, node, kept), closeOnExec);
  }
  if (exclusive) return failWith(EEXIST);
  // A link gets this far only when it was not followed. With O_PATH the descriptor then stands for
  // the link itself.
  if (node->kind == Kind::link && (flags & O_PATH) == 0) return failWith(ELOOP);
  if ((flags & O_DIRECTORY) != 0 && node->kind != Kind::directory) return failWith(ENOTDIR);
  if ((flags & O_PATH) == 0) {
    if (node->kind == Kind::directory && (access != O_RDONLY || (flags & O_CREAT) != 0)) return failWith(EISDIR);
    if (access != O_WRONLY && !allows(*node, S_IRUSR)) return failWith(EACCES);
    if (access != O_RDONLY && !allows(*node, S_IWUSR)) return failWith(EACCES);
    // The content is cleared after all the checks above, so a refused open leaves the file whole.
    // An open for reading only does not clear it, even with O_TRUNC.
    if ((flags & O_TRUNC) != 0 && access != O_RDONLY && node->kind == Kind::file) node->data.clear();
  }
  return allocate(s, newOpenFile(s, node, kept), closeOnExec);
}

int MemoryOs::close(int fd) {
  OpenFile* file = fileOf(*state_, fd);
  if (file == nullptr) return failWith(EBADF);
  state_->descriptors[static_cast<std::size_t>(fd)] = Descriptor{};
  letGo(*state_, file);
  return 0;
}

ssize_t MemoryOs::read(int fd, void* buffer, std::size_t size) {
  OpenFile* file = fileOf(*state_, fd);
  if (file == nullptr || !mayRead(*file)) return failWith(EBADF);
  const ssize_t n = readFrom(*state_, *file, static_cast<char*>(buffer), size, file->offset);
  // The offset lives in the description, so descriptors joined by dup2 read on from one another.
  // pread below takes its own offset and leaves this one alone.
  if (n > 0 && file->node->kind == Kind::file) file->offset += n;
  return n;
}

ssize_t MemoryOs::pread(int fd, void* buffer, std::size_t size, off_t offset) {
  OpenFile* file = fileOf(*state_, fd);
  if (file == nullptr || !mayRead(*file)) return failWith(EBADF);
  if (file->node->kind == Kind::device) return failWith(ESPIPE);
  if (offset < 0) return failWith(EINVAL);
  return readFrom(*state_, *file, static_cast<char*>(buffer), size, offset);
}

ssize_t MemoryOs::write(int fd, const void* buffer, std::size_t size) {
  State& s = *state_;
  OpenFile* file = fileOf(s, fd);
  if (file == nullptr || !mayWrite(*file)) return failWith(EBADF);
  Node& node = *file->node;
  const char* bytes = static_cast<const char*>(buffer);
  if (node.kind == Kind::device) {
    if (node.device == Device::screen) {
      s.screenBytes += size;
      if (s.keepScreen) s.screen.append(bytes, size);
    }
    if (node.device == Device::errors) s.errors.append(bytes, size);
    return static_cast<ssize_t>(size);
  }
  // Moved to the end before each write, so that bytes added meanwhile through another description
  // are kept and not overwritten.
  if ((file->flags & O_APPEND) != 0) file->offset = static_cast<off_t>(node.data.size());
  const auto at = static_cast<std::size_t>(file->offset);
  // A write past the end fills the gap with NUL bytes: 2 bytes at offset 5 of a 3-byte file give 7
  // bytes, with NULs at 3 and 4. Writes are complete, never short.
  if (at + size > node.data.size()) node.data.resize(at + size);
  std::memcpy(node.data.data() + at, bytes, size);
  file->offset += static_cast<off_t>(size);
  return static_cast<ssize_t>(size);
}

int MemoryOs::fstat(int fd, FileInfo* status) {
  const OpenFile* file = fileOf(*state_, fd);
  if (file == nullptr) return failWith(EBADF);
  fillStatus(*file->node, status);
  return 0;
}

int MemoryOs::statAt(int dir, const char* path, FileInfo* status, int flags) {
  if ((flags & ~(AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT)) != 0) unsupported("statAt flags " + std::to_string(flags));
  const Walk at = walk(*state_, dir, path, (flags & AT_SYMLINK_NOFOLLOW) == 0);
  if (at.error != 0) return failWith(at.error);
  if (!at.node) return failWith(ENOENT);
  fillStatus(*at.node, status);
  return 0;
}

int MemoryOs::fileSystemType(int fd, unsigned long* type) {
  const OpenFile* file = fileOf(*state_, fd);
  if (file == nullptr) return failWith(EBADF);
  *type = file->node->kernelFileSystem ? kProcMagic : kTmpfsMagic;
  return 0;
}

int MemoryOs::fsync(int fd) {
  const OpenFile* file = fileOf(*state_, fd);
  if (file == nullptr || (file->flags & O_PATH) != 0) return failWith(EBADF);
  if (file->node->kind == Kind::device) return failWith(EINVAL);
  return 0;  // everything is as durable as it will ever be
}

int MemoryOs::ftruncate(int fd, off_t length) {
  const OpenFile* file = fileOf(*state_, fd);
  if (file == nullptr || (file->flags & O_PATH) != 0) return failWith(EBADF);
  if (file->node->kind != Kind::file || !mayWrite(*file) || length < 0) return failWith(EINVAL);
  // Up to and including 1 GiB (1 << 30 bytes) is allowed. The content is real memory here, so a
  // wild length has to fail before the resize.
  if (length > (off_t{1} << 30)) return failWith(EFBIG);
  file->node->data.resize(static_cast<std::size_t>(length));
  return 0;
}

int MemoryOs::fchmod(int fd, mode_t mode) {
  const OpenFile* file = fileOf(*state_, fd);
  if (file == nullptr || (file->flags & O_PATH) != 0) return failWith(EBADF);
  file->node->permissions = mode & 07777;
  return 0;
}

int MemoryOs::fchown(int fd, uid_t owner, gid_t group) {
  const OpenFile* file = fileOf(*state_, fd);
  if (file == nullptr || (file->flags & O_PATH) != 0) return failWith(EBADF);
  // An ordinary user: a file may be given only to that user and group.
  const bool ownerKept = owner == static_cast<uid_t>(-1) || owner == kOwner;
  const bool groupKept = group == static_cast<gid_t>(-1) || group == kGroup;
  // Nothing is stored on success: the nodes already belong to kOwner and kGroup, and an accepted
  // call can ask for nothing else. -1 means to leave that one as it is.
  if (!ownerKept || !groupKept) return failWith(EPERM);
  return 0;
}

int MemoryOs::unlinkAt(int dir, const char* path, int flags) {
  if ((flags & ~AT_REMOVEDIR) != 0) unsupported("unlinkAt flags " + std::to_string(flags));
  const bool directory = (flags & AT_REMOVEDIR) != 0;
  const Walk at = walk(*state_, dir, path, false);
  if (at.error != 0) return failWith(at.error);
  if (!at.node) return failWith(ENOENT);
  if (at.name == ".") return failWith(directory ? EINVAL : EISDIR);
  if (at.name == "..") return failWith(directory ? ENOTEMPTY : EISDIR);
  if (!mayChange(*at.dir)) return failWith(EACCES);
  Node& node = *at.node;
  if (!directory && node.kind == Kind::directory) return failWith(EISDIR);
  if (directory && node.kind != Kind::directory) return failWith(ENOTDIR);
  if (directory && !node.entries.empty()) return failWith(ENOTEMPTY);
  // The links and the parent are changed while the entry still holds the node; the erase below may
  // destroy it. Zero links and no parent tell a descriptor still open on the directory that it
  // takes no new names and has no "..". The parent loses the link of that "..".
  if (directory) {
    node.links = 0;
    node.parent = nullptr;
    --at.dir->links;
  } else {
    --node.links;
  }
  at.dir->entries.erase(at.name);
  return 0;
}

int MemoryOs::renameAt(int fromDir, const char* from, int toDir, const char* to) {
  State& s = *state_;
  // Neither walk follows the last name, so a path below /proc/self/fd aborts inside walk, and dir
  // is set in both results once the errors are checked.
  const Walk source = walk(s, fromDir, from, false);
  if (source.error != 0) return failWith(source.error);
  if (!source.node) return failWith(ENOENT);
  const Walk target = walk(s, toDir, to, false);
  if (target.error != 0) return failWith(target.error);
  if (isDotName(source.name) || isDotName(target.name)) return failWith(EBUSY);
  if (!mayChange(*source.dir) || !mayChange(*target.dir)) return failWith(EACCES);
  if (source.node->kind == Kind::directory) unsupported(std::string("renaming the directory ") + from);
  // True also for two hard links to one file: both names then stay, as POSIX asks of rename.
  if (target.node == source.node) return 0;  // the same file: nothing to do
  if (target.node && target.node->kind == Kind::directory) return failWith(EISDIR);
  if (target.trailingSlash) return failWith(ENOTDIR);
  if (removed(*target.dir)) return failWith(ENOENT);
  // Holds the node while its entry moves. Its own link count stays the same, as it gains one name
  // and loses one. A file replaced at the target loses a link, but descriptors open on it go on
  // reading the old content.
  const std::shared_ptr<Node> moved = source.node->shared_from_this();
  if (target.node) --target.node->links;
  target.dir->entries.insert_or_assign(target.name, moved);
  source.dir->entries.erase(source.name);
  return 0;
}

int MemoryOs::linkAt(int fromDir, const char* from, int toDir, const char* to, int flags) {
  State& s = *state_;
  if ((flags & ~AT_SYMLINK_FOLLOW) != 0) unsupported("linkAt flags " + std::to_string(flags));
  const Walk source = walk(s, fromDir, from, (flags & AT_SYMLINK_FOLLOW) != 0);
  if (source.error != 0) return failWith(source.error);
  if (!source.node) return failWith(ENOENT);
  Node& node = *source.node;
  if (node.kind == Kind::directory) return failWith(EPERM);
  if (node.kind == Kind::device) unsupported(std::string("a name for the device ") + from);
  // An unlinked file cannot be brought back by its descriptor. A file from O_TMPFILE can get its
  // first name this way, through /proc/self/fd/N with AT_SYMLINK_FOLLOW.
  if (node.links == 0 && !node.linkable) return failWith(ENOENT);
  const Walk target = walk(s, toDir, to, false);
  if (target.error != 0) return failWith(target.error);
  if (target.throughDescriptor || target.node || isDotName(target.name)) return failWith(EEXIST);
  if (target.trailingSlash) return failWith(ENOENT);
  if (!mayChange(*target.dir)) return failWith(EACCES);
  if (removed(*target.dir)) return failWith(ENOENT);
  target.dir->entries.emplace(target.name, node.shared_from_this());
  ++node.links;
  // The permission is used up by the first name: if that name is removed later, the file counts as
  // unlinked for good.
  node.linkable = false;
  return 0;
}

ssize_t MemoryOs::readLinkAt(int dir, const char* path, char* buffer, std::size_t size) {
  const Walk at = walk(*state_, dir, path, false);
  if (at.error != 0) return failWith(at.error);
  if (!at.node) return failWith(ENOENT);
  if (at.node->kind != Kind::link || size == 0) return failWith(EINVAL);
  // A target longer than the buffer is cut without an error, and no NUL is added, so the result is
  // the only measure of what was copied.
  const std::size_t n = std::min(size, at.node->data.size());
  std::memcpy(buffer, at.node->data.data(), n);
  return static_cast<ssize_t>(n);
}

int MemoryOs::listDirectory(int dir, std::vector<std::string>& names) {
  int error = 0;
  const Node* node = directoryOf(*state_, dir, error);
  if (!node) return failWith(error);
  if (!allows(*node, S_IRUSR | S_IXUSR)) return failWith(EACCES);
  // Appended to what the caller's vector already holds, without "." and "..", in sorted order.
  for (const auto& entry : node->entries) names.push_back(entry.first);
  return 0;
}

int MemoryOs::flock(int fd, int operation) {
  OpenFile* file = fileOf(*state_, fd);
  if (file == nullptr || (file->flags & O_PATH) != 0) return failWith(EBADF);
  const int kind = operation & ~LOCK_NB;
  if (kind != LOCK_SH && kind != LOCK_EX && kind != LOCK_UN) return failWith(EINVAL);
  Node& node = *file->node;
  if (kind == LOCK_UN) {
    releaseLock(node, file);
    return 0;
  }
  // As the system does: a lock belongs to the open file description, and
  // another description of the same file in this process is kept out.
  const bool exclusiveElsewhere = node.exclusiveLock != nullptr && node.exclusiveLock != file;
  bool sharedElsewhere = false;
  for (const OpenFile* holder : node.sharedLocks) sharedElsewhere = sharedElsewhere || holder != file;
  // A shared lock is refused by another's exclusive one, an exclusive lock by any lock of another
  // description. The test comes before the old lock is released, so a refused change from shared
  // to exclusive keeps the shared one.
  if (exclusiveElsewhere || (kind == LOCK_EX && sharedElsewhere)) {
    if ((operation & LOCK_NB) != 0) return failWith(EWOULDBLOCK);
    unsupported("a flock that waits for a lock held in the same process, which would wait for ever,");
  }
  // Drops the old lock first, so a description is listed once at most: asking twice for a shared
  // lock leaves one, and an exclusive one replaces it.
  releaseLock(node, file);
  if (kind == LOCK_EX) {
    node.exclusiveLock = file;
  } else {
    node.sharedLocks.push_back(file);
  }
  return 0;
}

int MemoryOs::fcntl(int fd, int command, int argument) {
  State& s = *state_;
  OpenFile* file = fileOf(s, fd);
  if (file == nullptr) return failWith(EBADF);
  Descriptor& descriptor = s.descriptors[static_cast<std::size_t>(fd)];
  switch (command) {
    case F_GETFD:
      return descriptor.closeOnExec ? FD_CLOEXEC : 0;
    case F_SETFD:
      descriptor.closeOnExec = (argument & FD_CLOEXEC) != 0;
      return 0;
    case F_GETFL:
      return file->flags;
    case F_SETFL:
      if ((file->flags & O_PATH) != 0) return failWith(EBADF);
      // Only these two flags can change. The access mode in the argument is ignored, as the system
      // ignores it, so a description opened for reading stays so.
      file->flags = (file->flags & ~(O_APPEND | O_NONBLOCK)) | (argument & (O_APPEND | O_NONBLOCK));
      return 0;
    case F_DUPFD:
    case F_DUPFD_CLOEXEC:
      if (argument < 0 || argument >= kMostDescriptors) return failWith(EINVAL);
      // The file pointer is passed by value: allocate may grow the table and leave the reference
      // descriptor dangling, so it must not be used after this call. The argument is the lowest
      // number allowed; 10 gives 10 or the next free one above.
      return allocate(s, descriptor.file, command == F_DUPFD_CLOEXEC, argument);
    default:
      unsupported("fcntl command " + std::to_string(command));
  }
}

int MemoryOs::dup2(int from, int to) {
  State& s = *state_;
  OpenFile* file = fileOf(s, from);
  if (file == nullptr || to < 0 || to >= kMostDescriptors) return failWith(EBADF);
  // Checked after from is known to be open. The descriptor stays as it is, close-on-exec included,
  // while a real copy below has that flag cleared.
  if (from == to) return to;
  const auto at = static_cast<std::size_t>(to);
  if (at >= s.descriptors.size()) s.descriptors.resize(at + 1);
  OpenFile* replaced = s.descriptors[at].file;
  s.descriptors[at] = Descriptor{file, false};
  ++file->descriptors;
  // What was open at the target number is closed silently, and its lock ends if this was its last
  // descriptor.
  if (replaced != nullptr) letGo(s, replaced);
  return to;
}

// No file here has extended attributes, and none can be given one.
ssize_t MemoryOs::flistxattr(int fd, char*, std::size_t) { return fileOf(*state_, fd) == nullptr ? failWith(EBADF) : 0; }

ssize_t MemoryOs::fgetxattr(int fd, const char*, void*, std::size_t) {
  return failWith(fileOf(*state_, fd) == nullptr ? EBADF : ENODATA);
}

int MemoryOs::fsetxattr(int fd, const char*, const void*, std::size_t, int) {
  return failWith(fileOf(*state_, fd) == nullptr ? EBADF : ENOTSUP);
}

ssize_t MemoryOs::getrandom(void* buffer, std::size_t size, unsigned int) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  // The same draws after each reset, which keeps a run repeatable. The first four bytes are 0,
  // 132, 8 and 140; a next call of four goes on from the count and starts with 12, so names drawn
  // one after the other differ.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(state_->randomDrawn++ * 131 + i);
  return static_cast<ssize_t>(size);
}

mode_t MemoryOs::umask(mode_t mask) {
  const mode_t previous = state_->mask;
  state_->mask = mask & 0777;
  return previous;
}

// ---- signals and waits.

int MemoryOs::sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
  if (signal < 1 || signal >= NSIG) return failWith(EINVAL);
  // The actions of these two signals can be read but not set. Actions are merely recorded: no
  // signal is delivered here, and raise and kill abort.
  if (action != nullptr && (signal == SIGKILL || signal == SIGSTOP)) return failWith(EINVAL);
  auto& kept = state_->actions[static_cast<std::size_t>(signal)];
  if (previous != nullptr) *previous = kept;
  if (action != nullptr) kept = *action;
  return 0;
}

int MemoryOs::sigprocmask(int how, const sigset_t* set, sigset_t* previous) {
  sigset_t& blocked = state_->blocked;
  if (set != nullptr && how != SIG_BLOCK && how != SIG_UNBLOCK && how != SIG_SETMASK) return failWith(EINVAL);
  if (previous != nullptr) *previous = blocked;
  if (set == nullptr) return 0;
  // SIG_SETMASK is an empty mask with the set's signals added, so it can share the loop with
  // SIG_BLOCK. The old mask was copied out above, before this clears it.
  if (how == SIG_SETMASK) sigemptyset(&blocked);
  for (int signal = 1; signal < NSIG; ++signal) {
    // Compared with 1 because sigismember gives -1 for a number it does not accept, which must not
    // count as a member.
    if (sigismember(set, signal) != 1) continue;
    if (how == SIG_UNBLOCK) {
      sigdelset(&blocked, signal);
    } else {
      sigaddset(&blocked, signal);
    }
  }
  // These two cannot be blocked. They are dropped silently, whatever set was given, and the call
  // still succeeds.
  sigdelset(&blocked, SIGKILL);
  sigdelset(&blocked, SIGSTOP);
  return 0;
}

int MemoryOs::raise(int signal) { unsupported("raising signal " + std::to_string(signal)); }
int MemoryOs::kill(pid_t process, int signal) {
  unsupported("sending signal " + std::to_string(signal) + " to " + std::to_string(process));
}

int MemoryOs::ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* /*mask*/) {
  State& s = *state_;
  int ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    fds[i].revents = 0;
    // A negative descriptor is skipped, as poll does, which lets a caller switch an entry off; it
    // does not count as ready.
    if (fds[i].fd < 0) continue;
    if (fileOf(s, fds[i].fd) == nullptr) {
      fds[i].revents = POLLNVAL;
    } else {
      // Files and the devices never make anyone wait; the input is at
      // its end when it holds nothing more.
      fds[i].revents = static_cast<short>(fds[i].events & (POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM));
    }
    if (fds[i].revents != 0) ++ready;
  }
  if (ready > 0) return ready;
  // Entries that are all negative, or ask for no event, can never become ready, so a wait without
  // a limit would hang for ever; aborting shows it at once.
  if (timeout == nullptr) unsupported("a wait with no time limit for nothing that can become ready");
  // Nothing here will ever be ready: the whole time limit passes at once.
  s.steadyTime += std::chrono::seconds(timeout->tv_sec) + std::chrono::nanoseconds(timeout->tv_nsec);
  return 0;
}

pid_t MemoryOs::getpid() { return kProcess; }

// ---- the terminal: there is none.

namespace {

int notATerminal(State& s, int fd) { return failWith(fileOf(s, fd) == nullptr ? EBADF : ENOTTY); }

}  // namespace

int MemoryOs::isatty(int fd) {
  // Called for the errno it sets, EBADF or ENOTTY. isatty itself answers 0 for no, not -1.
  notATerminal(*state_, fd);
  return 0;
}
int MemoryOs::tcgetattr(int fd, termios* /*modes*/) { return notATerminal(*state_, fd); }
int MemoryOs::tcsetattr(int fd, int /*when*/, const termios* /*modes*/) { return notATerminal(*state_, fd); }
int MemoryOs::tcflush(int fd, int /*queue*/) { return notATerminal(*state_, fd); }
pid_t MemoryOs::tcgetpgrp(int fd) { return notATerminal(*state_, fd); }
// The same number as getpid and getsid give: the program appears as the leader of its own group
// and session.
pid_t MemoryOs::getpgrp() { return kProcess; }
pid_t MemoryOs::getsid(pid_t /*process*/) { return kProcess; }

int MemoryOs::clockGetTime(clockid_t clock, timespec* time) {
  if (clock != CLOCK_MONOTONIC) unsupported("a clock other than the steady one");
  const auto now = state_->steadyTime;
  time->tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  // What is left after the whole seconds, so from 0 to 999999999. After a reset and a ppoll that
  // timed out after 2.5 seconds, the clock shows 3602 seconds and 500000000 nanoseconds.
  time->tv_nsec = static_cast<long>((now - std::chrono::seconds(time->tv_sec)).count());
  return 0;
}
tm* MemoryOs::localTime(const time_t* /*time*/, tm* /*local*/) { unsupported("the calendar"); }

}  // namespace arrivo::fuzz
