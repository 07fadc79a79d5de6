// The Windows binding of the door, call by call, on the files of a scratch
// folder: each POSIX sense the program relies on, as Windows is made to give
// it (paths, identity, the locks, replacing, signals and waits, the texts).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "system/directory_lock.h"
#include "system/failure.h"
#include "system/file_io.h"
#include "system/os.h"
#include "system/replace_file.h"
#include "system/signals.h"

namespace arrivo {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own under the system's temporary folder, made the
// current directory while the test runs.
struct ScratchFolder : testing::Test {
  fs::path path;
  fs::path before;

  void SetUp() override {
    std::random_device random;
    path = fs::temp_directory_path() / ("arrivo-windows-test-" + std::to_string(random()));
    fs::create_directory(path);
    before = fs::current_path();
    fs::current_path(path);
  }
  void TearDown() override {
    fs::current_path(before);
    std::error_code ignored;
    fs::permissions(path, fs::perms::all, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(path, ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, ignored);
    fs::remove_all(path, ignored);
  }

  static void write(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary);
    out << content;
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> names(const std::string& folder = ".") const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(path / folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// ---- paths

struct PathCase {
  const char* path;
  const char* directory;
  const char* name;
};

TEST(WindowsPaths, SplitAtEitherSeparatorAndKeepTheDrive) {
  const PathCase cases[] = {
      {"USERS.DAT", ".", "USERS.DAT"},
      {"display\\BULLET8.BBS", "display", "BULLET8.BBS"},
      {"display/BULLET8.BBS", "display", "BULLET8.BBS"},
      {"C:\\BBS\\display\\BULLET8.BBS", "C:\\BBS\\display", "BULLET8.BBS"},
      {"C:\\BULLET8.BBS", "C:\\", "BULLET8.BBS"},
      {"C:BULLET8.BBS", "C:", "BULLET8.BBS"},
      {"\\BULLET8.BBS", "\\", "BULLET8.BBS"},
      {"\\\\server\\share\\BULLET8.BBS", "\\\\server\\share", "BULLET8.BBS"},
      {"a/b\\c", "a/b", "c"},
  };
  for (const PathCase& c : cases) {
    const SplitPath split = splitPath(c.path);
    EXPECT_EQ(split.directory, c.directory) << c.path;
    EXPECT_EQ(split.name, c.name) << c.path;
    // Joined again, the directory and name lead to the same file.
    const std::string joined = joinPath(split.directory, split.name);
    EXPECT_EQ(splitPath(joined).directory, split.directory) << c.path;
    EXPECT_EQ(splitPath(joined).name, split.name) << c.path;
  }
}

TEST(WindowsPaths, AbsoluteAreDrivesSharesAndRoots) {
  for (const char* path : {"C:\\x", "C:x", "c:/x", "\\x", "/x", "\\\\server\\share\\x"})
    EXPECT_TRUE(isAbsolutePath(path)) << path;
  for (const char* path : {"x", "display\\x", ".\\x", "..\\x"}) EXPECT_FALSE(isAbsolutePath(path)) << path;
}

// ---- opening and looking

using WindowsBinding = ScratchFolder;

TEST_F(WindowsBinding, OpensFilesAndDirectoriesInTheirPosixSense) {
  write("FILE", "x");
  fs::create_directory("display");
  EXPECT_EQ(tryOpen(kCurrentDirectory, "FILE", O_RDONLY | O_DIRECTORY).error, ENOTDIR);
  EXPECT_EQ(tryOpen(kCurrentDirectory, "display", O_WRONLY).error, EISDIR);
  EXPECT_TRUE(tryOpen(kCurrentDirectory, "MISSING", O_RDONLY).missing());
  EXPECT_TRUE(tryOpen(kCurrentDirectory, "nowhere\\FILE", O_RDONLY).missing());
  EXPECT_EQ(tryOpen(kCurrentDirectory, "FILE", O_WRONLY | O_CREAT | O_EXCL, 0666).error, EEXIST);
  // A name relative to a directory descriptor, with either separator.
  write("display/INSIDE", "in");
  const Opened dir = tryOpen(kCurrentDirectory, "display", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(dir.error, 0);
  const Opened inside = tryOpen(dir.file.fd, "INSIDE", O_RDONLY);
  ASSERT_EQ(inside.error, 0);
  char buffer[8];
  EXPECT_EQ(readSome(inside.file, buffer, sizeof buffer, "INSIDE"), 2u);
  EXPECT_EQ(tryOpen(kCurrentDirectory, "display\\INSIDE", O_RDONLY).error, 0);
}

TEST_F(WindowsBinding, TheNamesOfAPosixSystemAreNoPathsHere) {
  // Wine would find its host's own /proc on the current drive.
  EXPECT_TRUE(tryOpen(kCurrentDirectory, "/proc/self/fd/0", O_RDONLY).missing());
  EXPECT_TRUE(tryOpen(kCurrentDirectory, "/dev/urandom", O_RDONLY).missing());
  // /dev/null is NUL, a device: no regular file.
  const Opened null = tryOpen(kCurrentDirectory, "/dev/null", O_WRONLY);
  ASSERT_EQ(null.error, 0);
  writeAll(null.file, "gone", "NUL");
  EXPECT_FALSE(isRegular(fileInfoOf(null.file, "NUL")));
}

TEST_F(WindowsBinding, DeviceNamesAreNoRegularFiles) {
  // Looked at, each is a device, wherever it stands (some of them will not
  // even be opened to be looked at); the program's own rules refuse it then.
  for (const char* name : {"NUL", "nul", "display\\CON", "CON", "COM1"}) {
    const std::optional<FileInfo> info = lookUp(kCurrentDirectory, name, FinalLink::notFollowed, name);
    ASSERT_TRUE(info) << name;
    EXPECT_FALSE(isRegular(*info)) << name;
  }
}

TEST_F(WindowsBinding, IdentityIsTheVolumeAndTheFileIndex) {
  write("A", "a");
  write("B", "b");
  ASSERT_EQ(os().linkAt(kCurrentDirectory, "A", kCurrentDirectory, "A2", 0), 0);
  const FileInfo a = *tryLookUp(kCurrentDirectory, "A", FinalLink::notFollowed);
  const FileInfo a2 = *tryLookUp(kCurrentDirectory, "a2", FinalLink::notFollowed);  // names without case
  const FileInfo b = *tryLookUp(kCurrentDirectory, "B", FinalLink::notFollowed);
  EXPECT_TRUE(sameFile(a, a2));
  EXPECT_FALSE(sameFile(a, b));
  EXPECT_EQ(a.links, 2u);
  EXPECT_EQ(b.links, 1u);
  EXPECT_TRUE(isRegular(a));
  EXPECT_TRUE(isDirectory(*tryLookUp(kCurrentDirectory, ".", FinalLink::notFollowed)));
  // The open file is the file looked up by name.
  const Opened opened = tryOpen(kCurrentDirectory, "A2", O_RDONLY);
  ASSERT_EQ(opened.error, 0);
  EXPECT_TRUE(sameFile(fileInfoOf(opened.file, "A2"), a));
  EXPECT_EQ(fileInfoOf(opened.file, "A2").size, 1);
}

TEST_F(WindowsBinding, ListsADirectoryWithoutItsDots) {
  fs::create_directory("d");
  write("d/one", "1");
  write("d/two", "2");
  const Opened dir = tryOpen(kCurrentDirectory, "d", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(dir.error, 0);
  std::vector<std::string> listed;
  ASSERT_EQ(os().listDirectory(dir.file.fd, listed), 0);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"one", "two"}));
}

TEST_F(WindowsBinding, AFileWithoutItsOwnersWriteBitIsReadOnly) {
  const Opened made = tryOpen(kCurrentDirectory, "RO", O_WRONLY | O_CREAT | O_EXCL, 0444);
  ASSERT_EQ(made.error, 0);
  const auto readOnly = [] { return (GetFileAttributesW(L"RO") & FILE_ATTRIBUTE_READONLY) != 0; };
  EXPECT_EQ(fileInfoOf(made.file, "RO").mode & 0777, 0444u);
  EXPECT_TRUE(readOnly());
  ASSERT_EQ(os().fchmod(made.file.fd, 0644), 0);
  EXPECT_EQ(fileInfoOf(made.file, "RO").mode & 0777, 0644u);
  EXPECT_FALSE(readOnly());
  ASSERT_EQ(os().fchmod(made.file.fd, 0400), 0);
  EXPECT_TRUE(readOnly());
}

TEST_F(WindowsBinding, ReadsAtAnOffsetAndEmptiesAFile) {
  write("F", "0123456789");
  const Opened file = tryOpen(kCurrentDirectory, "F", O_RDWR);
  ASSERT_EQ(file.error, 0);
  char buffer[4];
  EXPECT_EQ(readAt(file.file, buffer, 4, 6, "F"), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(readAt(file.file, buffer, 4, 8, "F"), 2u);
  emptyUnlessEmpty(file.file, "F");
  EXPECT_EQ(fileInfoOf(file.file, "F").size, 0);
}

// ---- locks

TEST_F(WindowsBinding, AFilesLockKeepsOutOtherLockersButNotReaders) {
  write("arrivo.cfg", "\"x\"\r\n");
  Opened first = tryOpen(kCurrentDirectory, "arrivo.cfg", O_RDONLY);
  const Opened second = tryOpen(kCurrentDirectory, "arrivo.cfg", O_RDONLY);
  ASSERT_EQ(os().flock(first.file.fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(os().flock(second.file.fd, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  // Windows locks are mandatory: the lock's byte lies where no read goes,
  // and every byte of the file is still free for another's lock.
  EXPECT_EQ(read("arrivo.cfg"), "\"x\"\r\n");
  {
    const HANDLE other = CreateFileW(L"arrivo.cfg", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED start{};
    EXPECT_TRUE(LockFileEx(other, LOCKFILE_FAIL_IMMEDIATELY, 0, 1 << 20, 0, &start)) << GetLastError();
    UnlockFileEx(other, 0, 1 << 20, 0, &start);
    CloseHandle(other);
  }
  char buffer[16];
  EXPECT_EQ(readSome(second.file, buffer, sizeof buffer, "arrivo.cfg"), 5u);
  closeChecked(first.file, "arrivo.cfg");
  EXPECT_EQ(os().flock(second.file.fd, LOCK_EX | LOCK_NB), 0);
}

TEST_F(WindowsBinding, ADirectorysLockKeepsOutOtherRunsOfThatDirectoryOnly) {
  fs::create_directory("a");
  fs::create_directory("b");
  Opened a1 = tryOpen(kCurrentDirectory, "a", O_RDONLY | O_DIRECTORY);
  Opened a2 = tryOpen(kCurrentDirectory, ".\\a", O_RDONLY | O_DIRECTORY);
  Opened b = tryOpen(kCurrentDirectory, "b", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(os().flock(a1.file.fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(os().flock(a2.file.fd, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(os().flock(b.file.fd, LOCK_EX | LOCK_NB), 0);
  closeChecked(a1.file, "a");
  EXPECT_EQ(os().flock(a2.file.fd, LOCK_EX | LOCK_NB), 0);
}

TEST_F(WindowsBinding, ARunsLockIsBothAndWarnsOfNothing) {
  write("arrivo.cfg", "x");
  const DirectoryLock first = lockDirectory(".", "arrivo.cfg", std::chrono::seconds(1));
  EXPECT_FALSE(first.warning) << *first.warning;
  EXPECT_GE(first.directory.fd, 0);
  EXPECT_GE(first.file.fd, 0);
  try {
    (void)lockDirectory(".", "arrivo.cfg", std::chrono::milliseconds(100));
    ADD_FAILURE() << "a second run took the lock that the first holds";
  } catch (const Failure& failure) {
    EXPECT_NE(failure.reason.find("another arrivo run has held the current directory"), std::string::npos)
        << failure.reason;
  }
}

// ---- replacing

TEST_F(WindowsBinding, ABulletinIsReplacedWholeBesideItself) {
  fs::create_directory("display");
  write("display/BULLET8.BBS", "old");
  const Replacement replacement{"display\\BULLET8.BBS", "the MONO bulletin display\\BULLET8.BBS", {}, InPlace::allowed,
                                false};
  EXPECT_TRUE(replaceFileAtomically(replacement, "new").empty());
  EXPECT_EQ(read("display/BULLET8.BBS"), "new");
  EXPECT_EQ(names("display"), (std::vector<std::string>{"BULLET8.BBS"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"display"}));
  // And one that was not there yet.
  EXPECT_TRUE(replaceFileAtomically({"display/BULLET8.ANS", "the ANSI bulletin", {}, InPlace::allowed, false}, "a")
                  .empty());
  EXPECT_EQ(read("display/BULLET8.ANS"), "a");
}

// A reader that shares the bulletin for reading alone keeps it from being
// opened to write; one that shares writing too, from being renamed over.
// Either way the run waits for it a while and then fails, the bulletin whole.
struct HeldBulletin {
  DWORD sharing;
  const char* failure;
};

TEST_F(WindowsBinding, ABulletinThatAReaderKeepsFromBeingReplacedIsLeftWhole) {
  const HeldBulletin cases[] = {
      {FILE_SHARE_READ,
       "may not write the MONO bulletin BULLET8.BBS: The process cannot access the file because it is being used by "
       "another process"},
      {FILE_SHARE_READ | FILE_SHARE_WRITE,
       "cannot replace the MONO bulletin BULLET8.BBS: another program has it open and lets no one replace it; it was "
       "left as it was"},
  };
  for (const HeldBulletin& c : cases) {
    write("BULLET8.BBS", "old");
    const HANDLE reader =
        CreateFileW(L"BULLET8.BBS", GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    try {
      (void)replaceFileAtomically({"BULLET8.BBS", "the MONO bulletin BULLET8.BBS", {}, InPlace::allowed, false},
                                  "new");
      ADD_FAILURE() << "replaced while a reader kept it, sharing " << c.sharing;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.reason, c.failure);
    }
    CloseHandle(reader);
    EXPECT_EQ(read("BULLET8.BBS"), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"BULLET8.BBS"}));  // no temporary left
    // Once the reader is done, the next run replaces it.
    EXPECT_TRUE(
        replaceFileAtomically({"BULLET8.BBS", "the MONO bulletin", {}, InPlace::allowed, false}, "new").empty());
    EXPECT_EQ(read("BULLET8.BBS"), "new");
  }
}

TEST_F(WindowsBinding, AReaderThatSharesDeletionLetsTheRenameThrough) {
  write("BULLET8.BBS", "old");
  // The program's own readers open every file so, as POSIX readers are.
  const Opened reader = tryOpen(kCurrentDirectory, "BULLET8.BBS", O_RDONLY);
  ASSERT_EQ(reader.error, 0);
  write("NEW", "new");
  const int renamed = os().renameAt(kCurrentDirectory, "NEW", kCurrentDirectory, "BULLET8.BBS");
  // Windows before its POSIX renames refuses even such a reader (access
  // denied); the rename then waits for it and fails with EBUSY, but never
  // leaves the target half changed.
  if (renamed == 0) {
    EXPECT_EQ(read("BULLET8.BBS"), "new");
  } else {
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(read("BULLET8.BBS"), "old");
  }
}

// ---- signals and waits

std::atomic<int> handled{0};
extern "C" void countSignal(int signal) { handled = signal; }

TEST(WindowsSignals, ABlockedSignalWaitsAndEndsTheNextWait) {
  struct sigaction action {};
  action.sa_handler = countSignal;
  ASSERT_EQ(os().sigaction(SIGINT, &action, nullptr), 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGINT);
  sigset_t before;
  ASSERT_EQ(os().sigprocmask(SIG_BLOCK, &only, &before), 0);
  handled = 0;
  // From another thread, as the console's Ctrl-C comes: held while blocked,
  // whether it comes before the wait or during it.
  std::thread other([] { (void)os().raise(SIGINT); });
  other.join();
  EXPECT_EQ(handled.load(), 0);
  sigset_t inside = before;
  sigdelset(&inside, SIGINT);
  EXPECT_EQ(os().ppoll(nullptr, 0, nullptr, &inside), -1);  // no time limit: only the signal ends it
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(handled.load(), SIGINT);
  ASSERT_EQ(os().sigprocmask(SIG_SETMASK, &before, nullptr), 0);
  action.sa_handler = SIG_DFL;
  ASSERT_EQ(os().sigaction(SIGINT, &action, nullptr), 0);
}

TEST(WindowsSignals, ASignalDuringAWaitEndsIt) {
  struct sigaction action {};
  action.sa_handler = countSignal;
  ASSERT_EQ(os().sigaction(SIGTERM, &action, nullptr), 0);
  handled = 0;
  // The wait is entered first or the signal comes first: either way it ends.
  std::thread other([] { (void)os().raise(SIGTERM); });
  const int result = os().ppoll(nullptr, 0, nullptr, nullptr);
  other.join();
  if (result == -1) {
    EXPECT_EQ(errno, EINTR);
  }
  EXPECT_EQ(handled.load(), SIGTERM);
  action.sa_handler = SIG_DFL;
  ASSERT_EQ(os().sigaction(SIGTERM, &action, nullptr), 0);
}

TEST(WindowsSignals, AWaitForTimeAloneEndsOnTime) {
  const timespec moment{0, 20'000'000};
  EXPECT_EQ(os().ppoll(nullptr, 0, &moment, nullptr), 0);
}

TEST(WindowsSignals, ADefaultSignalEndsTheProgramWith128AndItsNumber) {
  EXPECT_EXIT((void)os().raise(SIGINT), testing::ExitedWithCode(130), "");
  EXPECT_EXIT(endBySignal(SIGTERM), testing::ExitedWithCode(143), "");
}

// ---- texts

TEST(WindowsErrorTexts, AreThoseOfTheLinuxBuildButASharingViolations) {
  EXPECT_EQ(errorText(ELOOP), "Too many levels of symbolic links");
  EXPECT_EQ(errorText(EWOULDBLOCK), "Resource temporarily unavailable");
  EXPECT_EQ(errorText(EOPNOTSUPP), "Operation not supported");
  EXPECT_EQ(errorText(ENOENT), "No such file or directory");
  EXPECT_EQ(errorText(EBUSY), "The process cannot access the file because it is being used by another process");
  // Two texts at once are two texts, not one shared buffer.
  const std::string both = errorText(EACCES) + " / " + errorText(ENOSPC);
  EXPECT_EQ(both, "Permission denied / No space left on device");
}

}  // namespace
}  // namespace arrivo
