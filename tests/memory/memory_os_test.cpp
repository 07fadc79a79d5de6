// The memory system of the whole-run fuzz target. What it answers must be
// what the real system answers, or the fuzz target checks a program that
// never runs: each script below makes the same calls on the real system, in
// a scratch directory, and on the memory system, and writes down every
// result, errno and what a look at a file shows. The two records must be the
// same. What the real system cannot show a test (its standard streams, its
// signals, permission bits as an ordinary user sees them) is checked on the
// memory system alone, against the rules written out here.
#include "memory_os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "memory_faults.h"
#include "support/scratch.h"

namespace arrivo {
namespace {

using fuzz::MemoryOs;

// What the program adds to every open.
constexpr int kAlways = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// How a script puts the files it starts from in place: the door has no call
// for a directory or a symbolic link, as the program makes none.
struct Stage {
  virtual ~Stage() = default;
  // The scripts build their starting files through these three calls, with paths relative to the
  // current directory, so one script can be staged on either system unchanged.
  virtual void directory(const std::string& path) = 0;
  virtual void link(const std::string& path, const std::string& target) = 0;
  virtual void file(const std::string& path, const std::string& content) = 0;
};

// Stages with plain system calls, not through the `RealOs` under test. An ASSERT leaves only the
// method it stands in, so after a failed step the script still runs on; the failure has been
// reported by then.
struct RealStage final : Stage {
  // Mode 0777 less the umask 022 that `onTheRealSystem` sets gives 0755, the mode that
  // `MemoryStage` names outright. A different umask would make the two records differ in each line
  // that describes a staged directory.
  void directory(const std::string& path) override { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path; }
  void link(const std::string& path, const std::string& target) override {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  }
  void file(const std::string& path, const std::string& content) override {
    // The chmod settles the mode at 0644 whatever mode the helper created the file with.
    // `described` prints the permission bits, so they have to equal those that `MemoryStage`
    // gives.
    test::writeFile(path, content);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0) << path;
  }
};

// Holds a reference, not a system of its own: the `MemoryOs` must outlive the stage and must be
// the same one the record calls, or the script would not find its staged files.
struct MemoryStage final : Stage {
  MemoryOs& memory;
  explicit MemoryStage(MemoryOs& system) : memory(system) {}
  void directory(const std::string& path) override { memory.putDirectory(path, 0755); }
  void link(const std::string& path, const std::string& target) override { memory.putSymbolicLink(path, target); }
  void file(const std::string& path, const std::string& content) override { memory.putFile(path, content, 0644); }
};

// Reads errno, so it has to run before another call can change it. A result of zero or more
// becomes a plain "ok", which keeps descriptor numbers out of the record: the real process may
// have other files open, and the same open can give different numbers on the two systems.
std::string outcome(long result) { return result < 0 ? strerrorname_np(errno) : "ok"; }

// Bytes as text, a NUL shown as \0.
std::string shownBytes(const char* bytes, std::size_t size) {
  std::string out;
  // A NUL is written out so that a hole in a file can be seen and compared: the three bytes a,
  // NUL, b are shown as a\0b.
  for (std::size_t i = 0; i < size; ++i) out += bytes[i] == '\0' ? std::string("\\0") : std::string(1, bytes[i]);
  return out;
}

// Keeps just what both systems can be held to. A directory's size and link count depend on the
// file system, so they are left out. A link shows its size, the length of its target text: a link
// to "target" reads "link of 6". A regular file reads like "file 0644 links 1 size 5".
std::string described(const FileInfo& status) {
  const mode_t bits = status.mode & 07777;
  // The mask leaves twelve bits, at most four octal digits, so the text and its closing NUL need
  // five of these eight bytes.
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(bits));
  if (S_ISDIR(status.mode)) return std::string("dir ") + mode;
  if (S_ISLNK(status.mode)) return "link of " + std::to_string(status.size);
  if (S_ISREG(status.mode))
    return std::string("file ") + mode + " links " + std::to_string(status.links) + " size " +
           std::to_string(status.size);
  return "other";
}

// The calls of one script and what each gave.
struct Record {
  Os& os;
  Stage& stage;
  // One line for each recorded step, in the order of the calls. The two vectors are compared
  // whole, so a step that is missing, extra or in another place counts as a difference too.
  std::vector<std::string> lines;
  // The descriptors the script has opened and not yet closed. `onTheRealSystem` closes what is
  // left here, since many scripts open files only to see the answer.
  std::vector<int> opened;

  void say(const std::string& what, const std::string& result) { lines.push_back(what + ": " + result); }
  // The result is computed before this runs, and errno is still that call's own when `outcome`
  // reads it. The raw result is handed back for a script that needs the value, as the one that
  // copies a descriptor does.
  long call(const std::string& what, long result) {
    say(what, outcome(result));
    return result;
  }
  int open(const std::string& what, int dir, const std::string& path, int flags, mode_t mode = 0) {
    // Adds the flags the program adds, so the flags under test are the ones a run would use. A
    // failed open hands -1 back to the script, whose later calls on it then fail and are recorded
    // in their turn, on both systems.
    const int fd = os.openAt(dir, path.c_str(), flags | kAlways, mode);
    say(what, outcome(fd));
    if (fd >= 0) opened.push_back(fd);
    return fd;
  }
  int open(const std::string& what, const std::string& path, int flags, mode_t mode = 0) {
    return open(what, AT_FDCWD, path, flags, mode);
  }
  void close(const std::string& what, int fd) {
    call(what, os.close(fd));
    // The number must go from the list even though the close is done: a later open can be given
    // the same number, and closing it again at the end could hit another file. Erasing a number
    // that is not in the list does nothing, so a script may close twice to see the error.
    std::erase(opened, fd);
  }
  void look(const std::string& what, int dir, const std::string& path, int flags) {
    FileInfo status;
    const int result = os.statAt(dir, path.c_str(), &status, flags);
    say(what, result < 0 ? outcome(result) : described(status));
  }
  // By default a final link is described itself, not its target. A script passes 0 to have it
  // followed.
  void look(const std::string& what, const std::string& path, int flags = AT_SYMLINK_NOFOLLOW) {
    look(what, AT_FDCWD, path, flags);
  }
  void lookAt(const std::string& what, int fd) {
    FileInfo status;
    const int result = os.fstat(fd, &status);
    say(what, result < 0 ? outcome(result) : described(status));
  }
  void read(const std::string& what, int fd, std::size_t size = 256) {
    char buffer[256];
    // The size is cut to the buffer, so a script can ask for at most 256 bytes in one step. The
    // count is written beside the text, which tells a read at the end, 0 "", from a failed one,
    // which gives the name of its errno.
    const ssize_t n = os.read(fd, buffer, std::min(size, sizeof buffer));
    say(what, n < 0 ? outcome(n) : std::to_string(n) + " \"" + shownBytes(buffer, static_cast<std::size_t>(n)) + "\"");
  }
  void readAt(const std::string& what, int fd, std::size_t size, off_t offset) {
    char buffer[256];
    // A read at an offset must leave the descriptor's own position alone. The scripts check that
    // by following it with a plain read.
    const ssize_t n = os.pread(fd, buffer, std::min(size, sizeof buffer), offset);
    say(what, n < 0 ? outcome(n) : std::to_string(n) + " \"" + shownBytes(buffer, static_cast<std::size_t>(n)) + "\"");
  }
  void write(const std::string& what, int fd, std::string_view bytes) {
    const ssize_t n = os.write(fd, bytes.data(), bytes.size());
    say(what, n < 0 ? outcome(n) : std::to_string(n));
  }
  // The whole file, read through a descriptor of its own.
  void content(const std::string& what, const std::string& path) {
    // Calls the system directly, not through `open` above, so the whole file takes one line in the
    // record and the descriptor never enters `opened`; it is closed here. The fresh descriptor
    // starts at offset 0, wherever the script's own ones stand.
    const int fd = os.openAt(AT_FDCWD, path.c_str(), O_RDONLY | kAlways, 0);
    if (fd < 0) return say(what, outcome(fd));
    std::string bytes;
    char buffer[256];
    for (ssize_t n = 0; (n = os.read(fd, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    os.close(fd);
    say(what, "\"" + shownBytes(bytes.data(), bytes.size()) + "\"");
  }
  void names(const std::string& what, int dir = AT_FDCWD) {
    std::vector<std::string> found;
    const int result = os.listDirectory(dir, found);
    if (result < 0) return say(what, outcome(result));
    // The order in which a directory lists its names is up to the file system, so it is sorted
    // away before the comparison.
    std::sort(found.begin(), found.end());
    std::string joined;
    for (const std::string& name : found) joined += (joined.empty() ? "" : " ") + name;
    say(what, joined);
  }
  void readLink(const std::string& what, const std::string& path, std::size_t size) {
    char buffer[256];
    // The call writes no closing NUL and cuts a long text without an error, so the string is built
    // from the count. With size 3 a link to "target" gives 3 "tar".
    const ssize_t n = os.readLinkAt(AT_FDCWD, path.c_str(), buffer, std::min(size, sizeof buffer));
    say(what, n < 0 ? outcome(n) : std::to_string(n) + " \"" + std::string(buffer, static_cast<std::size_t>(n)) + "\"");
  }
  void name(const std::string& what, int fd, const std::string& as) {
    // The descriptor is named by its link under /proc, and AT_SYMLINK_FOLLOW makes the call reach
    // the open file behind that link. Without the flag the hard link would be asked for the /proc
    // link itself. This is also the way a file opened with O_TMPFILE gets its first name.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    call(what, os.linkAt(AT_FDCWD, self.c_str(), AT_FDCWD, as.c_str(), AT_SYMLINK_FOLLOW));
  }
};

using Script = std::function<void(Record&)>;

struct Case {
  const char* name;
  Script script;
};

std::vector<std::string> onTheRealSystem(const Script& script) {
  // Declared first and so destroyed last: the scratch directory is still there while the script
  // runs and while its leftover descriptors are closed.
  test::ScratchDir dir;
  RealOs real;
  RealStage stage;
  // The umask belongs to the whole test process, so it is fixed for the script and put back
  // afterwards. With 022 a file created with 0666 shows 0644 wherever the tests are run; the
  // memory system starts from the same mask.
  const mode_t before = ::umask(022);
  Record record{real, stage, {}, {}};
  script(record);
  // Closed by the plain system call, as these closes are no part of the record.
  for (int fd : record.opened) ::close(fd);
  ::umask(before);
  return record.lines;
}

std::vector<std::string> onTheMemorySystem(const Script& script) {
  // A new system for each script, with nothing in it. The descriptors a script leaves open go with
  // the object, so no loop closes them here.
  MemoryOs memory;
  MemoryStage stage(memory);
  Record record{memory, stage, {}, {}};
  script(record);
  return record.lines;
}

// The scripts hold no expected answers: the real system supplies them. To add a case, write the
// calls and leave out of the labels and results whatever may differ between two correct runs, such
// as descriptor numbers, times or inode numbers. Steps that fail belong here as much as those that
// succeed, since the errno is compared too.
const Case kCases[] = {
    {"a new file written and read back",
     [](Record& r) {
       // The mode 0666 loses the umask's 022, so after five bytes are written the file is
       // described as "file 0644 links 1 size 5".
       const int fd = r.open("create", "f", O_WRONLY | O_CREAT | O_NOFOLLOW, 0666);
       r.write("write", fd, "hello");
       r.lookAt("after the write", fd);
       r.read("read from a write-only descriptor", fd);
       r.close("close", fd);
       const int in = r.open("open to read", "f", O_RDONLY);
       r.read("read 3", in, 3);
       r.read("read the rest", in);
       r.read("read at the end", in);
       // Two bytes at offset 1 of "hello" are "el". Offset 9 lies past the fifth byte and gives 0
       // bytes, not an error. The plain read after both is still at the end, since neither moved
       // the position.
       r.readAt("read at 1", in, 2, 1);
       r.readAt("read past the end", in, 2, 9);
       r.read("read after a read at an offset", in);
       r.write("write to a read-only descriptor", in, "x");
       r.close("close", in);
       r.look("the file", "f");
       r.open("open a missing file", "missing", O_RDONLY);
       r.open("open with an empty path", "", O_RDONLY);
     }},
    {"a name that exists, O_EXCL and a dangling link",
     [](Record& r) {
       r.stage.file("old", "x");
       r.stage.link("dangling", "nowhere");
       r.open("exclusive on a file", "old", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
       // With O_EXCL the name itself counts, not what it leads to: a link whose target is missing
       // is still a name that exists, so the open fails with EEXIST and "nowhere" is not made.
       r.open("exclusive on a dangling link", "dangling", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
       r.open("exclusive on a new name", "new", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
       r.look("the new file", "new");
       // Without O_EXCL and O_NOFOLLOW the same link is followed, and the file is created under
       // the target's name. The look and the list of names that follow show that "nowhere" has
       // appeared.
       r.open("create through the dangling link", "dangling", O_WRONLY | O_CREAT, 0666);
       r.look("the link's target", "nowhere");
       r.names("the names");
     }},
    {"a final link not followed",
     [](Record& r) {
       r.stage.file("target", "abc");
       r.stage.link("link", "target");
       r.open("read through the link with O_NOFOLLOW", "link", O_RDONLY | O_NOFOLLOW);
       r.open("create through the link with O_NOFOLLOW", "link", O_WRONLY | O_CREAT | O_NOFOLLOW, 0666);
       // O_NOFOLLOW alone refuses a final link with ELOOP, but together with O_PATH it gives a
       // descriptor of the link itself. That can be looked at but not read.
       const int path = r.open("the link itself, O_PATH", "link", O_PATH | O_NOFOLLOW);
       r.lookAt("what it is", path);
       r.read("read from it", path);
       r.close("close", path);
       r.content("read through the link", "link");
       r.look("followed", "link", 0);
       r.look("not followed", "link", AT_SYMLINK_NOFOLLOW);
       r.readLink("the link's text", "link", 64);
       r.readLink("the link's text, cut", "link", 3);
       r.readLink("a file as a link", "target", 64);
       r.readLink("a missing link", "missing", 64);
     }},
    {"links along a path",
     [](Record& r) {
       r.stage.directory("display");
       r.stage.file("display/bull.ans", "old");
       r.stage.link("here.ans", "display/bull.ans");
       r.stage.directory("menus");
       // A relative target is resolved from the directory that holds the link, not from the
       // current one. From "menus", "../display/bull.ans" reaches the staged file; from the
       // current directory it would lead outside it.
       r.stage.link("menus/again.ans", "../display/bull.ans");
       r.stage.link("chain1", "chain2");
       r.stage.link("chain2", "here.ans");
       r.stage.link("todir", "display");
       // Two links that point at each other. Following either runs into the limit on links and
       // gives ELOOP, while a look that does not follow describes the first as a link of 5 bytes.
       r.stage.link("loop1", "loop2");
       r.stage.link("loop2", "loop1");
       r.content("a relative link in a subdirectory", "menus/again.ans");
       r.content("a link to a link to a link", "chain1");
       r.content("a link to a directory on the way", "todir/bull.ans");
       r.content("dot-dot and doubled slashes", "./display/..//display//bull.ans");
       r.look("a loop, followed", "loop1", 0);
       r.look("a loop, not followed", "loop1");
       r.open("a file as a directory", "here.ans/x", O_RDONLY);
       r.open("a file with a slash after it", "display/bull.ans/", O_RDONLY);
       r.open("a missing directory", "missing/x", O_RDONLY);
       r.open("a linked directory with a slash", "todir/", O_RDONLY | O_DIRECTORY);
     }},
    {"the most links a path may follow",
     [](Record& r) {
       r.stage.file("end", "reached");
       // l1 leads to "end" and each later link to the one before, so opening l40 follows exactly
       // 40 links, which Linux allows, and l41 needs one more and gives ELOOP. The pair pins the
       // limit from both sides.
       for (int i = 1; i <= 41; ++i)
         r.stage.link("l" + std::to_string(i), i == 1 ? "end" : "l" + std::to_string(i - 1));
       r.content("forty links", "l40");
       r.content("forty-one links", "l41");
     }},
    {"hard links, their count, unlink and rename",
     [](Record& r) {
       r.stage.file("a", "one");
       r.call("a second name", r.os.linkAt(AT_FDCWD, "a", AT_FDCWD, "b", 0));
       r.look("the file by its first name", "a");
       r.call("a name that is taken", r.os.linkAt(AT_FDCWD, "a", AT_FDCWD, "b", 0));
       // When both names already belong to one file, rename reports success and removes neither. A
       // memory system that simply moved the name would lose "a" here.
       r.call("renamed onto its other name", r.os.renameAt(AT_FDCWD, "a", AT_FDCWD, "b"));
       r.names("both names stay");
       r.stage.file("c", "three");
       // "a" now names the file of five bytes, and the old file keeps only its name "b", so its
       // link count falls from 2 to 1.
       r.call("renamed over one name", r.os.renameAt(AT_FDCWD, "c", AT_FDCWD, "a"));
       r.look("the new file", "a");
       r.look("the old one by its other name", "b");
       const int fd = r.open("open", "b", O_RDONLY);
       // The last name goes while a descriptor is open: the file lives on with a link count of 0
       // and can still be read through it.
       r.call("unlink it while open", r.os.unlinkAt(AT_FDCWD, "b", 0));
       r.lookAt("the open file", fd);
       r.read("read it", fd);
       // A file that had a name and lost its last one cannot be linked back in, even through an
       // open descriptor. That sets it apart from a file opened with O_TMPFILE, which also has a
       // link count of 0 but may be named.
       r.name("name it again through its descriptor", fd, "back");
       r.close("close", fd);
       r.call("unlink it again", r.os.unlinkAt(AT_FDCWD, "b", 0));
       r.call("unlink the current directory", r.os.unlinkAt(AT_FDCWD, ".", 0));
       r.call("rename a missing file", r.os.renameAt(AT_FDCWD, "missing", AT_FDCWD, "x"));
       r.call("rename the current directory", r.os.renameAt(AT_FDCWD, ".", AT_FDCWD, "x"));
       r.call("link a missing file", r.os.linkAt(AT_FDCWD, "missing", AT_FDCWD, "x", 0));
       r.names("the names");
     }},
    {"an unnamed file, named through its descriptor",
     [](Record& r) {
       // The path is the directory whose file system will hold the file, not a name for it. Where
       // that file system has no such files, the error recorded here makes the test skip this
       // case.
       const int fd = r.open("unnamed", ".", O_TMPFILE | O_WRONLY, 0600);
       r.lookAt("what it is", fd);
       r.write("write", fd, "new");
       r.names("no name yet");
       // The link count goes from 0 to 1 with this name and to 2 with the second. The attempt in
       // between, on a name already taken, must leave it at 1.
       r.name("named", fd, "named");
       r.lookAt("once named", fd);
       r.name("a name that is taken", fd, "named");
       r.name("a second name", fd, "second");
       r.lookAt("with two names", fd);
       r.close("close", fd);
       r.content("read by its name", "named");
       // O_EXCL has another meaning beside O_TMPFILE: the file may never be given a name, so the
       // next step has to fail and "never" must not show up in the list of names.
       const int never = r.open("unnamed, never to be named", ".", O_TMPFILE | O_WRONLY | O_EXCL, 0600);
       r.name("named all the same", never, "never");
       r.close("close", never);
       r.open("unnamed for reading only", ".", O_TMPFILE | O_RDONLY, 0600);
       r.open("unnamed in a file", "named", O_TMPFILE | O_WRONLY, 0600);
       r.names("the names");
     }},
    {"directories",
     [](Record& r) {
       r.stage.directory("d");
       r.stage.file("d/x", "1");
       r.stage.file("f", "2");
       r.look("a directory", "d");
       const int dir = r.open("open a directory", "d", O_RDONLY | O_DIRECTORY);
       r.read("read it", dir);
       r.call("sync it", r.os.fsync(dir));
       r.close("close", dir);
       r.open("a file as a directory", "f", O_RDONLY | O_DIRECTORY);
       r.open("a directory for writing", "d", O_WRONLY);
       r.open("a directory with O_CREAT", "d", O_RDONLY | O_CREAT, 0644);
       r.call("unlink a directory", r.os.unlinkAt(AT_FDCWD, "d", 0));
       r.call("remove a file as a directory", r.os.unlinkAt(AT_FDCWD, "f", AT_REMOVEDIR));
       r.call("remove a directory that holds a file", r.os.unlinkAt(AT_FDCWD, "d", AT_REMOVEDIR));
       r.call("rename a file over a directory", r.os.renameAt(AT_FDCWD, "f", AT_FDCWD, "d"));
       r.call("link a directory", r.os.linkAt(AT_FDCWD, "d", AT_FDCWD, "e", 0));
       // Held across the removal further down. The descriptor keeps the directory itself alive, so
       // the script can then ask what a directory without a name answers.
       const int held = r.open("hold the directory, O_PATH", "d", O_PATH | O_DIRECTORY);
       r.names("its names", held);
       const int in = r.open("a file in it", held, "x", O_RDONLY);
       r.read("read it", in);
       r.close("close", in);
       r.call("unlink the file in it", r.os.unlinkAt(held, "x", 0));
       r.call("remove the directory", r.os.unlinkAt(AT_FDCWD, "d", AT_REMOVEDIR));
       r.look("gone", "d");
       // The descriptor is still good, but the directory it stands for has been removed, so
       // nothing can be created in it: the answer is ENOENT.
       r.open("a new file in the removed directory", held, "y", O_WRONLY | O_CREAT, 0644);
       r.names("the names of the removed directory", held);
       r.close("close", held);
       const int file = r.open("a file", "f", O_RDONLY);
       r.names("a file's names", file);
       r.open("a name relative to a file", file, "x", O_RDONLY);
       r.close("close", file);
       r.names("the names");
     }},
    {"O_PATH descriptors",
     [](Record& r) {
       r.stage.file("f", "abc");
       const int fd = r.open("open", "f", O_PATH);
       r.read("read", fd);
       r.readAt("read at 0", fd, 3, 0);
       r.write("write", fd, "x");
       r.lookAt("look", fd);
       r.call("lock", r.os.flock(fd, LOCK_EX | LOCK_NB));
       r.call("sync", r.os.fsync(fd));
       r.call("set its mode", r.os.fchmod(fd, 0600));
       r.call("truncate", r.os.ftruncate(fd, 0));
       unsigned long type = 0;
       // Only whether the call works is written down. The type itself would differ, since the
       // scratch directory may lie on any file system.
       r.call("its file system", r.os.fileSystemType(fd, &type));
       r.close("close", fd);
       r.content("unchanged", "f");
     }},
    {"locks belong to the open description",
     [](Record& r) {
       r.stage.file("f", "");
       // Two opens of one file give two open descriptions, and flock sets these against each other
       // even within one process. So "second" is refused as long as "first" holds the lock, while
       // "first" may lock again.
       const int a = r.open("first", "f", O_RDONLY);
       const int b = r.open("second", "f", O_RDONLY);
       r.call("lock the first", r.os.flock(a, LOCK_EX | LOCK_NB));
       r.call("lock the second", r.os.flock(b, LOCK_EX | LOCK_NB));
       r.call("lock the first again", r.os.flock(a, LOCK_EX | LOCK_NB));
       r.call("share the second", r.os.flock(b, LOCK_SH | LOCK_NB));
       // A copied descriptor shares the description of its original, so it shares the lock too:
       // locking the copy succeeds, and closing the original lets nothing go. The lock falls only
       // when the copy is closed as well.
       const int copy = static_cast<int>(r.call("a copy of the first", r.os.fcntl(a, F_DUPFD_CLOEXEC, 0)));
       // The copy did not come from `open`, so it is put in the list by hand to be closed should
       // the script leave it.
       r.opened.push_back(copy);
       r.call("lock the copy", r.os.flock(copy, LOCK_EX | LOCK_NB));
       r.close("close the first", a);
       r.call("lock the second while the copy holds it", r.os.flock(b, LOCK_EX | LOCK_NB));
       r.close("close the copy", copy);
       r.call("lock the second", r.os.flock(b, LOCK_EX | LOCK_NB));
       r.call("unlock it", r.os.flock(b, LOCK_UN));
       const int c = r.open("third", "f", O_RDONLY);
       r.call("share the second", r.os.flock(b, LOCK_SH | LOCK_NB));
       r.call("share the third", r.os.flock(c, LOCK_SH | LOCK_NB));
       const int d = r.open("fourth", "f", O_RDONLY);
       // Two shared locks stand side by side on the second and third descriptors, and an exclusive
       // one from a fourth is refused while they do.
       r.call("lock the fourth", r.os.flock(d, LOCK_EX | LOCK_NB));
       r.call("no operation", r.os.flock(d, 0));
       r.close("close", b);
       r.close("close", c);
       r.close("close", d);
     }},
    {"offsets, appending and truncation",
     [](Record& r) {
       const int fd = r.open("create", "f", O_WRONLY | O_CREAT, 0666);
       r.write("write", fd, "hello world");
       r.call("cut it", r.os.ftruncate(fd, 5));
       // Cutting the file does not move the descriptor's position, which is still 11. The byte
       // lands there, so the file becomes "hello", six NULs and "!", 12 bytes in all.
       r.write("write at the old end", fd, "!");
       r.close("close", fd);
       r.content("with a hole", "f");
       const int in = r.open("for reading", "f", O_RDONLY);
       // ftruncate needs a descriptor open for writing. Both calls here must fail and leave the 12
       // bytes as they are, which the later content shows.
       r.call("cut it through a read-only descriptor", r.os.ftruncate(in, 0));
       r.call("grow it, also", r.os.ftruncate(in, 100));
       r.close("close", in);
       const int more = r.open("for appending", "f", O_WRONLY | O_APPEND);
       r.write("append", more, "end");
       r.close("close", more);
       r.content("appended", "f");
       const int grow = r.open("for growing", "f", O_RDWR);
       r.call("grow it", r.os.ftruncate(grow, 15));
       r.call("a negative length", r.os.ftruncate(grow, -1));
       r.read("read it", grow);
       r.close("close", grow);
       const int emptied = r.open("truncated", "f", O_WRONLY | O_TRUNC);
       r.lookAt("empty", emptied);
       r.close("close", emptied);
     }},
    {"permission bits and the umask",
     [](Record& r) {
       // The call returns the mask it replaces, written in decimal: 022 reads "18" here and 027
       // reads "23" at the end of the script. Under 027 a file asked for with 0666 is created with
       // 0640.
       r.say("the umask was", std::to_string(r.os.umask(027)));
       const int fd = r.open("create", "f", O_WRONLY | O_CREAT, 0666);
       r.lookAt("less the umask", fd);
       // fchmod takes the bits as given and does not apply the umask: 0604 stays 0604, although
       // 027 would have taken away the last digit's bit.
       r.call("set the bits", r.os.fchmod(fd, 0604));
       r.lookAt("as set", fd);
       // An id of -1 means "leave as it is", so an ordinary user may make this call.
       r.call("keep the owner", r.os.fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(-1)));
       r.close("close", fd);
       r.say("the umask was", std::to_string(r.os.umask(022)));
     }},
    {"the descriptors of the process itself",
     [](Record& r) {
       r.stage.file("f", "abc");
       const int fd = r.open("open", "f", O_RDONLY);
       r.read("read 1", fd, 1);
       // Opening through /proc makes a new description that starts at offset 0. It reads "abc",
       // where a copy made by fcntl would have gone on after the first byte with "bc".
       const int again = r.open("open again through its descriptor", "/proc/self/fd/" + std::to_string(fd), O_RDONLY);
       r.read("from its own offset", again);
       r.close("close", again);
       r.open("a name relative to a file", fd, "x", O_RDONLY);
       r.close("close", fd);
       r.open("a closed descriptor's link", "/proc/self/fd/" + std::to_string(fd), O_RDONLY);
       r.close("close it again", fd);
       r.read("read it", fd);
       r.lookAt("look at it", fd);
       r.open("a name relative to it", fd, "f", O_RDONLY);
     }},
    {"renames",
     [](Record& r) {
       r.stage.directory("sub");
       r.stage.file("a", "1");
       r.stage.link("l", "a");
       // The link "l" still says "a" and now leads nowhere. The rename of the link below works all
       // the same, since rename moves the link itself and never follows it.
       r.call("into a directory", r.os.renameAt(AT_FDCWD, "a", AT_FDCWD, "sub/b"));
       r.names("here");
       r.content("there", "sub/b");
       r.call("a link", r.os.renameAt(AT_FDCWD, "l", AT_FDCWD, "m"));
       r.look("the moved link", "m");
       r.readLink("still its text", "m", 64);
       r.call("into a missing directory", r.os.renameAt(AT_FDCWD, "m", AT_FDCWD, "missing/m"));
     }},
};

TEST(MemorySystem, AnswersEveryCallAsTheRealSystemDoes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The real system goes first, because its answers decide whether the case can be compared at
    // all.
    const std::vector<std::string> real = onTheRealSystem(c.script);
    if (std::any_of(real.begin(), real.end(),
                    [](const std::string& line) { return line.find("EOPNOTSUPP") != std::string::npos; })) {
      // The file system under TMPDIR has no unnamed files, and so nothing to
      // compare them with.
      std::printf("skipped on this file system: %s\n", c.name);
      // The whole case is left out, not just the refused call: after a failed open the steps that
      // follow would no longer exercise what they are there for.
      continue;
    }
    EXPECT_EQ(onTheMemorySystem(c.script), real);
  }
}

// ---- what only the memory system can show.

TEST(MemorySystem, AsAnOrdinaryUserThePermissionBitsAreKept) {
  struct Case {
    const char* name;
    std::function<int(MemoryOs&)> call;
    int error;  // 0 when the call is allowed
  };
  // "wo" has the mode 0200 and "ro" 0400. Each case starts from files of its own, so a call that
  // changes something cannot affect the next one.
  const Case cases[] = {
      {"read a file without the read bit", [](MemoryOs& os) { return os.openAt(AT_FDCWD, "wo", O_RDONLY, 0); }, EACCES},
      {"write a file without the write bit", [](MemoryOs& os) { return os.openAt(AT_FDCWD, "ro", O_WRONLY, 0); },
       EACCES},
      {"read a file with the read bit", [](MemoryOs& os) { return os.openAt(AT_FDCWD, "ro", O_RDONLY, 0); }, 0},
      {"look at a file without any bit", [](MemoryOs& os) { return os.openAt(AT_FDCWD, "wo", O_PATH, 0); }, 0},
      {"create in a directory without the write bit",
       [](MemoryOs& os) { return os.openAt(AT_FDCWD, "closed/new", O_WRONLY | O_CREAT, 0644); }, EACCES},
      {"open in a directory without the write bit",
       [](MemoryOs& os) { return os.openAt(AT_FDCWD, "closed/in", O_RDONLY, 0); }, 0},
      {"an unnamed file in a directory without the write bit",
       [](MemoryOs& os) { return os.openAt(AT_FDCWD, "closed", O_TMPFILE | O_WRONLY, 0600); }, EACCES},
      {"unlink in a directory without the write bit",
       [](MemoryOs& os) { return os.unlinkAt(AT_FDCWD, "closed/in", 0); }, EACCES},
      {"rename out of a directory without the write bit",
       [](MemoryOs& os) { return os.renameAt(AT_FDCWD, "closed/in", AT_FDCWD, "out"); }, EACCES},
      {"link into a directory without the write bit",
       [](MemoryOs& os) { return os.linkAt(AT_FDCWD, "ro", AT_FDCWD, "closed/ro", 0); }, EACCES},
      {"walk through a directory without the search bit",
       [](MemoryOs& os) { return os.openAt(AT_FDCWD, "unwalkable/in", O_RDONLY, 0); }, EACCES},
      {"list a directory without the read bit",
       [](MemoryOs& os) {
         // Opening with O_PATH needs no read permission on the directory itself, so the refusal
         // has to come from the listing. Had the open failed instead, the listing would be handed
         // -1 and the errno would not be EACCES.
         std::vector<std::string> names;
         return os.listDirectory(os.openAt(AT_FDCWD, "unreadable", O_PATH | O_DIRECTORY, 0), names);
       },
       EACCES},
      {"walk through a directory without the read bit",
       [](MemoryOs& os) { return os.openAt(AT_FDCWD, "unreadable/in", O_RDONLY, 0); }, 0},
      {"give a file away", [](MemoryOs& os) { return os.fchown(os.openAt(AT_FDCWD, "ro", O_RDONLY, 0), 0, 0); }, EPERM},
      {"keep a file's owner and group",
       [](MemoryOs& os) {
         // Naming the ids the file already has changes nothing and is allowed, while giving it to
         // user and group 0 in the case before is refused with EPERM.
         return os.fchown(os.openAt(AT_FDCWD, "ro", O_RDONLY, 0), MemoryOs::kOwner, MemoryOs::kGroup);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryOs memory;
    memory.putFile("wo", "w", 0200);
    memory.putFile("ro", "r", 0400);
    for (const char* dir : {"closed", "unwalkable", "unreadable"}) {
      memory.putDirectory(dir, 0755);
      memory.putFile(std::string(dir) + "/in", "x", 0644);
    }
    // The bits are set once the files are in.
    const auto setMode = [&](const char* path, mode_t mode) {
      // A descriptor opened with O_PATH could not be used by fchmod, so the directory is opened
      // for reading. That works because the directory still has 0755 at this point.
      const int readable = memory.openAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, 0);
      ASSERT_GE(readable, 0) << path;
      ASSERT_EQ(memory.fchmod(readable, mode), 0);
      memory.close(readable);
    };
    // The caller owns these directories, so the owner's digit alone decides. 0555 takes away
    // writing, 0655 searching and 0355 reading. In the last two the group and the others still
    // have the missing bit, which must not help the owner.
    setMode("closed", 0555);
    setMode("unwalkable", 0655);
    setMode("unreadable", 0355);
    // Cleared so that an errno left from the staging cannot pass for the answer of the call.
    errno = 0;
    const int result = c.call(memory);
    if (c.error == 0) {
      EXPECT_GE(result, 0) << std::strerror(errno);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(errno, c.error) << std::strerror(errno);
    }
  }
}

TEST(MemorySystem, StandardStreamsAreAnInputAScreenAndAnErrorStreamNoneOfThemATerminal) {
  MemoryOs memory;
  memory.setInput("ab");
  memory.keepScreen(true);
  char buffer[8];
  EXPECT_EQ(memory.read(0, buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  EXPECT_EQ(memory.read(0, buffer, sizeof buffer), 0);  // at its end
  EXPECT_EQ(memory.write(1, "screen", 6), 6);
  EXPECT_EQ(memory.write(2, "errors", 6), 6);
  // Descriptor 0 is open for reading only, so a write to it is refused as on a bad descriptor.
  EXPECT_EQ(memory.write(0, "x", 1), -1);
  EXPECT_EQ(errno, EBADF);

  // The screen reopened as a run reopens it, to write without waiting.
  const int own = memory.openAt(AT_FDCWD, "/proc/self/fd/1", O_WRONLY | kAlways, 0);
  // The lowest free number, as 0, 1 and 2 are taken by the standard streams.
  ASSERT_EQ(own, 3);
  EXPECT_EQ(memory.write(own, "+more", 5), 5);
  EXPECT_EQ(memory.screen(), "screen+more");
  // Six bytes of "screen" and five of "+more": writes through either descriptor reach the same
  // screen and the same count.
  EXPECT_EQ(memory.screenBytes(), 11u);
  EXPECT_EQ(memory.errors(), "errors");
  // The standard streams are not counted, so the reopened screen is the one descriptor here.
  EXPECT_EQ(memory.openDescriptors(), 1);

  FileInfo status;
  ASSERT_EQ(memory.fstat(1, &status), 0);
  // A character device, and yet no terminal: the type of the file alone does not tell the two
  // apart, so a caller has to ask `isatty`.
  EXPECT_TRUE(S_ISCHR(status.mode));
  termios modes{};
  for (int fd : {0, 1, 2}) {
    errno = 0;
    EXPECT_EQ(memory.isatty(fd), 0);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(memory.tcgetattr(fd, &modes), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(memory.tcsetattr(fd, TCSANOW, &modes), -1);
    EXPECT_EQ(memory.tcflush(fd, TCIFLUSH), -1);
    EXPECT_EQ(memory.tcgetpgrp(fd), -1);
  }
  // `isatty` answers 0 both for a stream that is no terminal and for a number that is not open.
  // Only errno separates them, ENOTTY from EBADF.
  EXPECT_EQ(memory.isatty(9), 0);
  EXPECT_EQ(errno, EBADF);

  // A screen that drops what it is sent still counts it.
  memory.keepScreen(false);
  EXPECT_EQ(memory.write(1, "gone", 4), 4);
  EXPECT_EQ(memory.screen(), "screen+more");
  EXPECT_EQ(memory.screenBytes(), 15u);
}

TEST(MemorySystem, NothingEverWaits) {
  MemoryOs memory;
  const int file = memory.openAt(AT_FDCWD, "f", O_RDWR | O_CREAT | kAlways, 0644);
  ASSERT_GE(file, 0);
  // Four of the five entries count as ready. Input without any bytes is readable because a read
  // would return at once with 0. Number 9 is not open and is reported with POLLNVAL, which counts
  // as well. An entry of -1 is passed over and gets no events.
  pollfd fds[] = {{0, POLLIN, 0}, {1, POLLOUT, 0}, {file, POLLIN | POLLOUT, 0}, {9, POLLIN, 0}, {-1, POLLIN, 0}};
  const timespec second{1, 0};
  EXPECT_EQ(memory.ppoll(fds, 5, &second, nullptr), 4);
  EXPECT_EQ(fds[0].revents, POLLIN);
  EXPECT_EQ(fds[1].revents, POLLOUT);
  EXPECT_EQ(fds[2].revents, POLLIN | POLLOUT);
  EXPECT_EQ(fds[3].revents, POLLNVAL);
  EXPECT_EQ(fds[4].revents, 0);
  // A wait for time alone returns at once, with nothing ready.
  EXPECT_EQ(memory.ppoll(nullptr, 0, &second, nullptr), 0);
}

TEST(MemorySystem, KeepsSignalHandlingAndTheMaskWithoutTouchingTheProcess) {
  MemoryOs memory;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(memory.sigaction(SIGINT, &ignore, &previous), 0);
  EXPECT_EQ(previous.sa_handler, SIG_DFL);
  // A null action changes nothing and just reports the present one, so this reads back what the
  // call before it stored.
  ASSERT_EQ(memory.sigaction(SIGINT, nullptr, &previous), 0);
  EXPECT_EQ(previous.sa_handler, SIG_IGN);
  struct sigaction real {};
  // Asks the real process. Had the memory system passed its call on, SIGINT would now be ignored
  // here too.
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &real), 0);
  EXPECT_NE(real.sa_handler, SIG_IGN);
  EXPECT_EQ(memory.sigaction(SIGKILL, &ignore, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(memory.sigaction(0, nullptr, &previous), -1);

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  // SIGKILL goes in with SIGTERM to show that the call still succeeds and quietly leaves it out of
  // the mask.
  sigaddset(&set, SIGKILL);
  sigset_t before;
  ASSERT_EQ(memory.sigprocmask(SIG_BLOCK, &set, &before), 0);
  EXPECT_EQ(sigismember(&before, SIGTERM), 0);
  sigset_t now;
  // With a null set the first argument has no effect and the mask is only read.
  ASSERT_EQ(memory.sigprocmask(SIG_BLOCK, nullptr, &now), 0);
  EXPECT_EQ(sigismember(&now, SIGTERM), 1);
  EXPECT_EQ(sigismember(&now, SIGKILL), 0);  // never blocked
  ASSERT_EQ(memory.sigprocmask(SIG_UNBLOCK, &set, nullptr), 0);
  ASSERT_EQ(memory.sigprocmask(SIG_BLOCK, nullptr, &now), 0);
  EXPECT_EQ(sigismember(&now, SIGTERM), 0);
  // The set must not be null here: the operation is looked at only when there is a set to apply,
  // so a null one would not bring out the error.
  EXPECT_EQ(memory.sigprocmask(99, &set, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(memory.getpid(), MemoryOs::kProcess);
}

TEST(MemorySystem, ResetForgetsEverything) {
  MemoryOs memory;
  memory.putFile("f", "x");
  memory.setInput("keys");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(memory.sigaction(SIGHUP, &ignore, nullptr), 0);
  memory.umask(077);
  // Left open, with its lock held, across the reset. The checks below depend on both being dropped
  // without a close or an unlock.
  const int fd = memory.openAt(AT_FDCWD, "f", O_RDONLY | kAlways, 0);
  ASSERT_EQ(memory.flock(fd, LOCK_EX | LOCK_NB), 0);
  ASSERT_GE(memory.write(2, "e", 1), 0);

  memory.reset();
  EXPECT_TRUE(memory.names(".").empty());
  EXPECT_EQ(memory.openDescriptors(), 0);
  EXPECT_EQ(memory.errors(), "");
  char byte = 0;
  EXPECT_EQ(memory.read(0, &byte, 1), 0);
  struct sigaction previous {};
  ASSERT_EQ(memory.sigaction(SIGHUP, nullptr, &previous), 0);
  EXPECT_EQ(previous.sa_handler, SIG_DFL);
  // The call returns the mask in force before it: 022 shows that the 077 set above is gone.
  EXPECT_EQ(memory.umask(022), 022u);
  // The same name again is a new file, free of the old one's lock.
  memory.putFile("f", "y");
  const int again = memory.openAt(AT_FDCWD, "f", O_RDONLY | kAlways, 0);
  // Numbers start from 3 again, so the descriptor left open before the reset no longer takes up
  // its place.
  EXPECT_EQ(again, 3);
  EXPECT_EQ(memory.flock(again, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(memory.fileContent("f"), "y");
}

// The shapes a fuzzed run is staged in: what the program's checks must see
// of each.
TEST(MemorySystem, StagesTheShapesOfAFuzzedRun) {
  struct Case {
    const char* name;
    std::function<void(MemoryOs&)> stage;
    std::function<long(MemoryOs&)> call;
    long result;  // -1 with error, or what the call must give
    int error;
  };
  // Gives the type as the result, or -1 with errno. O_PATH is enough to ask for it and needs no
  // permission to read the file. If the path cannot be opened, the -1 goes on into the second
  // call, which then fails.
  const auto fileSystemType = [](MemoryOs& os, const char* path) -> long {
    unsigned long type = 0;
    const int fd = os.openAt(AT_FDCWD, path, O_PATH, 0);
    return os.fileSystemType(fd, &type) == 0 ? static_cast<long>(type) : -1;
  };
  constexpr long kProc = 0x9fa0;
  const Case cases[] = {
      {"a kernel file system, itself", [](MemoryOs& os) { os.putDirectory("k"); os.makeKernelFileSystem("k"); },
       [&](MemoryOs& os) { return fileSystemType(os, "k"); }, kProc, 0},
      {"a kernel file system, a file made in it later",
       [](MemoryOs& os) { os.putDirectory("k"); os.makeKernelFileSystem("k"); },
       [&](MemoryOs& os) {
         // The file does not exist when the directory is marked, so its type can only come from
         // the directory it is created in.
         os.close(os.openAt(AT_FDCWD, "k/f", O_WRONLY | O_CREAT, 0644));
         return fileSystemType(os, "k/f");
       },
       kProc, 0},
      {"a kernel file system, not the directory beside it",
       [](MemoryOs& os) { os.putDirectory("k"); os.makeKernelFileSystem("k"); },
       [&](MemoryOs& os) { return fileSystemType(os, "."); }, 0x01021994, 0},
      {"no unnamed files", [](MemoryOs& os) { os.refuseUnnamedFiles("."); },
       [](MemoryOs& os) { return os.openAt(AT_FDCWD, ".", O_TMPFILE | O_WRONLY, 0600); }, -1, EOPNOTSUPP},
      {"no unnamed files, a named one made", [](MemoryOs& os) { os.refuseUnnamedFiles("."); },
       [](MemoryOs& os) { return os.openAt(AT_FDCWD, "t", O_WRONLY | O_CREAT | O_EXCL, 0600); }, 3, 0},
      {"a lock held by another process", [](MemoryOs& os) { os.putFile("f", ""); os.holdLockElsewhere("f"); },
       [](MemoryOs& os) { return os.flock(os.openAt(AT_FDCWD, "f", O_RDONLY, 0), LOCK_EX | LOCK_NB); }, -1,
       EWOULDBLOCK},
      {"a lock held by another process, shared too", [](MemoryOs& os) { os.putFile("f", ""); os.holdLockElsewhere("f"); },
       [](MemoryOs& os) { return os.flock(os.openAt(AT_FDCWD, "f", O_RDONLY, 0), LOCK_SH | LOCK_NB); }, -1,
       EWOULDBLOCK},
      {"a lock held by another process, not let go by our unlock",
       [](MemoryOs& os) { os.putDirectory("d"); os.holdLockElsewhere("d"); },
       [](MemoryOs& os) {
         const int fd = os.openAt(AT_FDCWD, "d", O_RDONLY | O_DIRECTORY, 0);
         // Succeeds or not, this gives up a lock of our own at most. The lock held elsewhere must
         // still refuse the next call.
         os.flock(fd, LOCK_UN);
         return os.flock(fd, LOCK_EX | LOCK_NB);
       },
       -1, EWOULDBLOCK},
      {"a device reads as empty", [](MemoryOs& os) { os.putDevice("null"); },
       [](MemoryOs& os) {
         char byte = 0;
         return os.read(os.openAt(AT_FDCWD, "null", O_RDONLY, 0), &byte, 1);
       },
       0, 0},
      {"a device takes every write", [](MemoryOs& os) { os.putDevice("null"); },
       [](MemoryOs& os) { return os.write(os.openAt(AT_FDCWD, "null", O_WRONLY, 0), "abc", 3); }, 3, 0},
      {"a device is a character device", [](MemoryOs& os) { os.putDevice("null"); },
       [](MemoryOs& os) {
         FileInfo status;
         os.statAt(AT_FDCWD, "null", &status, 0);
         return static_cast<long>(S_ISCHR(status.mode));
       },
       1, 0},
      {"a hard link counts two names", [](MemoryOs& os) { os.putFile("f", "x"); os.putHardLink("g", "f"); },
       [](MemoryOs& os) {
         FileInfo status;
         os.statAt(AT_FDCWD, "g", &status, 0);
         return static_cast<long>(status.links);
       },
       2, 0},
      {"a hard link shows the same content", [](MemoryOs& os) { os.putFile("f", "x"); os.putHardLink("g", "f"); },
       [](MemoryOs& os) { return os.write(os.openAt(AT_FDCWD, "g", O_WRONLY | O_APPEND, 0), "y", 1) == 1 &&
                                  os.fileContent("f") == "xy"; },
       1, 0},
      {"a directory made unreadable", [](MemoryOs& os) { os.putDirectory("d"); os.setPermissions("d", 0300); },
       [](MemoryOs& os) { return os.openAt(AT_FDCWD, "d", O_RDONLY | O_DIRECTORY, 0); }, -1, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryOs memory;
    // The files are staged before errno is cleared, so what is read afterwards comes from the call
    // being checked.
    c.stage(memory);
    errno = 0;
    const long result = c.call(memory);
    EXPECT_EQ(result, c.result) << std::strerror(errno);
    // errno has a meaning only after a failure, so it is left alone when the case expects a value.
    if (c.result == -1) {
      EXPECT_EQ(errno, c.error) << std::strerror(errno);
    }
  }
}

// The fault switch in front of the memory system fails the k-th call of one
// kind once, with its errno, and passes every other call on.
TEST(MemorySystem, FaultsFailTheChosenCallOnce) {
  MemoryOs memory;
  fuzz::MemoryFaults faults(memory);
  // Looks a kind up by its name among those that may be made to fail, and gives null for a name
  // that is not there. The cast on the last return is needed, as both returns must have the same
  // pointer type for the lambda's type to be deduced.
  const auto kindNamed = [](std::string_view name) {
    for (const fuzz::CallKind* kind : fuzz::failingKinds()) {
      if (kind->name == name) return kind;
    }
    return static_cast<const fuzz::CallKind*>(nullptr);
  };
  // Has to stop the test here, because the plans below would otherwise be given a null kind.
  ASSERT_NE(kindNamed("write"), nullptr);
  EXPECT_EQ(kindNamed("fcntl"), nullptr) << "a call that no real system fails offered to fail";
  const int fd = faults.openAt(AT_FDCWD, "f", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Counting starts with the plan, and only writes count: "a" is the first and passes, "b" is the
  // second and fails with ENOSPC, "c" passes again. The file then holds "ac", so the failed write
  // never reached the memory system.
  faults.plan(fuzz::CallFault{kindNamed("write"), 2, ENOSPC});
  EXPECT_EQ(faults.write(fd, "a", 1), 1);
  EXPECT_FALSE(faults.failed().has_value());
  EXPECT_EQ(faults.write(fd, "b", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  ASSERT_TRUE(faults.failed().has_value());
  EXPECT_EQ(faults.failed()->fd, fd);
  EXPECT_EQ(faults.write(fd, "c", 1), 1) << "failed more than once";
  EXPECT_EQ(memory.fileContent("f"), "ac");

  // A new plan replaces the one already spent. For a call that takes a path, the report of the
  // failure holds that path, where the write above left its descriptor.
  faults.plan(fuzz::CallFault{kindNamed("unlinkAt"), 1, EIO});
  EXPECT_EQ(faults.unlinkAt(AT_FDCWD, "f", 0), -1);
  EXPECT_EQ(faults.failed()->path, "f");
  EXPECT_TRUE(memory.exists("f"));

  // A close that fails has let its descriptor go, as on Linux.
  faults.plan(fuzz::CallFault{kindNamed("close"), 1, EIO});
  EXPECT_EQ(faults.close(fd), -1);
  EXPECT_EQ(memory.openDescriptors(), 0);
  faults.plan(std::nullopt);
  // With no plan the calls go straight through. Getting the same number back confirms that the
  // failed close had freed it.
  EXPECT_EQ(faults.openAt(AT_FDCWD, "f", O_RDONLY, 0), fd);
}

// What the memory system does not do ends the process, so that a change of
// the program that asks for it is noticed, not fuzzed past.
// Time passes in waits alone, by their whole limit: a pause or a lock's
// patience that the program measures by the steady clock ends as it would.
TEST(MemorySystem, WaitsMoveTheSteadyClockByTheirLimit) {
  MemoryOs memory;
  // The time in whole nanoseconds, so that two readings can be subtracted without handling seconds
  // and nanoseconds apart.
  const auto now = [&] {
    timespec time{};
    EXPECT_EQ(memory.clockGetTime(CLOCK_MONOTONIC, &time), 0);
    return static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  const long long start = now();
  EXPECT_EQ(now(), start) << "time passed without a wait";
  const timespec tick{0, 25'000'000};
  // 2400 waits of 25,000,000 ns each add up to 60,000,000,000 ns, one minute. The sum must be
  // exact: a wait that added a little more or less would shift the point at which the program
  // gives up.
  for (int i = 0; i < 2400; ++i) EXPECT_EQ(memory.ppoll(nullptr, 0, &tick, nullptr), 0);
  EXPECT_EQ(now() - start, 60'000'000'000LL);
  memory.reset();
  // Read afresh after the reset, so the check does not depend on where the clock stands then.
  const long long again = now();
  const timespec none{};
  EXPECT_EQ(memory.ppoll(nullptr, 0, &none, nullptr), 0);
  EXPECT_EQ(now(), again) << "a wait of no time moved the clock";
}

TEST(MemorySystemDeathTest, WhatItDoesNotDoEndsTheProcessWithAMessage) {
  // A plain fork: the threadsafe style runs the test program again, which
  // the kernel cannot do for another machine's binary under an emulator.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    std::function<void(MemoryOs&)> call;
    // Part of a regular expression that is searched for in what the dying process writes to
    // stderr, behind the prefix put before it below. Characters with a special meaning in such an
    // expression would need escaping.
    const char* message;
  };
  const Case cases[] = {
      {"an open flag it does not know",
       [](MemoryOs& os) { os.openAt(AT_FDCWD, "f", O_WRONLY | O_CREAT | O_SYNC, 0644); }, "the open flags"},
      {"a path of /proc other than a descriptor's",
       [](MemoryOs& os) { os.openAt(AT_FDCWD, "/proc/mounts", O_RDONLY, 0); }, "the path /proc/mounts"},
      {"a descriptor's link not followed",
       [](MemoryOs& os) {
         FileInfo status;
         os.statAt(AT_FDCWD, "/proc/self/fd/1", &status, AT_SYMLINK_NOFOLLOW);
       },
       "itself, not followed"},
      {"a wait that nothing would end", [](MemoryOs& os) { os.ppoll(nullptr, 0, nullptr, nullptr); }, "no time limit"},
      {"a lock it would wait for for ever",
       [](MemoryOs& os) {
         os.putFile("f", "");
         // The first lock is granted. The second open has a description of its own, so its request
         // conflicts, and without LOCK_NB it would have to wait for a holder that cannot let go.
         os.flock(os.openAt(AT_FDCWD, "f", O_RDONLY, 0), LOCK_EX);
         os.flock(os.openAt(AT_FDCWD, "f", O_RDONLY, 0), LOCK_EX);
       },
       "would wait for ever"},
      {"a signal raised", [](MemoryOs& os) { os.raise(SIGTERM); }, "raising signal"},
      {"a directory renamed",
       [](MemoryOs& os) {
         os.putDirectory("d");
         os.renameAt(AT_FDCWD, "d", AT_FDCWD, "e");
       },
       "renaming the directory d"},
      {"an fcntl it does not know", [](MemoryOs& os) { os.fcntl(0, F_GETLK, 0); }, "fcntl command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The block runs in a forked child, and the memory system is made there, so neither the state
    // nor the end of the process reaches the test program. The case fails if the call returns
    // normally or if the message does not match.
    EXPECT_DEATH(
        {
          MemoryOs memory;
          c.call(memory);
        },
        std::string("memory system: .*") + c.message);
  }
}

}  // namespace
}  // namespace arrivo
