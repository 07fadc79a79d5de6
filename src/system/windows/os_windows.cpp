// The door on Windows: each call of the list (os_calls.h) in the sense POSIX
// gives it, carried out with the Win32 calls. Descriptors are the binding's
// own, small numbers over handles; 0, 1 and 2 are the standard handles.
//
// What Windows does its own way, and what the binding makes of it:
// - Paths: '/' and '\' both separate; a drive ("C:\", "C:FILE") or a share
//   ("\\server\share") starts a path of its own; a relative path is taken
//   from the directory it is given against, whose full path the binding
//   keeps. Names are the system's ANSI code page, as a DOS-era BBS wrote them.
// - Identity: the volume's serial number and the file's 64-bit index (the C
//   library's st_ino has 16 bits); links from the file's own count; a
//   symbolic link or junction is a reparse point, never followed where the
//   caller asked not to (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW).
// - Replacing: MoveFileExW with MOVEFILE_REPLACE_EXISTING and
//   MOVEFILE_WRITE_THROUGH, whole or not at all. Every open of ours shares
//   reading, writing and deletion, as on a POSIX system; another program's
//   may not. A reader that keeps others from writing a file, or from
//   renaming over it (the BBS showing the bulletin to a caller), refuses
//   the open or the rename for the moment: each is tried again for 10 s, a
//   Ctrl-C ending the wait, and then fails with EBUSY, whose text is the
//   system's own for a sharing violation. Before its POSIX renames,
//   Windows renames over no file that is open at all.
// - Temporaries: a bulletin's temporary is a named file beside it, as on a
//   POSIX file system without unnamed files; one that a crash left is
//   removed by a later run once it is an hour old.
// - Locks: Windows locks are mandatory, so a file's lock is one byte far
//   past any end, which no read of the file ever meets. A directory cannot
//   be locked at all: its lock is a named mutex, made from the directory's
//   identity, which every run on this machine meets (directoryMutex); runs on
//   other machines are kept apart by the lock on arrivo.cfg, which the file
//   server keeps.
// - Signals: only the console's Ctrl-C (SIGINT), Ctrl-Break (SIGQUIT) and
//   its closing, logoff or shutdown (SIGHUP, SIGTERM) come, on a thread of
//   the system's; the handler runs under the same blocking rules as on a
//   POSIX system, and a wake-up event ends a wait. Ended by a signal with
//   its default action, the program exits with 128 + the signal's number.
// - The console: the screen's escape sequences are drawn with the console's
//   own calls, cell by cell, never scrolling; its modes stand for termios's
//   (line input for ICANON, echo for ECHO, Ctrl-C as a signal for ISIG);
//   keys are read as the bytes a terminal sends.
// - Owners, groups and mode bits beyond "read-only" do not exist; extended
//   attributes are not copied; nothing is a kernel interface file system.
#define WIN32_LEAN_AND_MEAN
#define _CRT_RAND_S
#include <windows.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "system/failure.h"
#include "system/os.h"

namespace arrivo {

namespace {

// ---- errors

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

int failWith(int error) {
  errno = error;
  return -1;
}

int failWithLast() { return failWith(errnoOf(GetLastError())); }

// ---- paths

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A path that does not lean on a directory given with it: a drive ("C:" and
// whatever follows), a share or device ("\\..."), or the current drive's root.
bool standsAlone(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') return true;
  return !path.empty() && isSeparator(path[0]);
}

// The names POSIX programs use for the system's own files: /dev/null is
// NUL; the others (/proc/self/fd/N, /dev/urandom) name nothing on Windows,
// and must not be taken as paths on the current drive, where Wine would
// find its host's own.
std::wstring systemName(const std::wstring& path) {
  if (path == L"/dev/null") return L"NUL";
  if (path.rfind(L"/proc/", 0) == 0 || path.rfind(L"/dev/", 0) == 0) return {};
  return path;
}

// ---- descriptors

enum class Kind { file, directory, consoleIn, consoleOut, pipe, device };

// The screen's escape sequences as the console's calls draw them.
struct ConsoleDrawing {
  enum class State { text, escape, csi } state = State::text;
  std::string parameters;
  WORD attributes = 0x07;
};

struct Descriptor {
  bool open = false;
  HANDLE handle = INVALID_HANDLE_VALUE;
  Kind kind = Kind::file;
  std::wstring path;  // full path, for a directory that paths are taken against
  int flags = 0;
  bool ownsHandle = true;  // not the standard handles, which stay the system's
  HANDLE directoryLock = nullptr;  // the named mutex of a locked directory
  std::wstring directoryLockName;
  bool fileLocked = false;
  std::string keys;  // console keys read and not yet taken
  ConsoleDrawing drawing;
};

std::vector<Descriptor>& table() {
  static std::vector<Descriptor> descriptors;
  return descriptors;
}

// The directories whose lock this process holds, by their mutex's name.
std::set<std::wstring>& directoriesLockedHere() {
  static std::set<std::wstring> names;
  return names;
}

// The mutex of a directory's lock: one for every logon of the machine (a
// scheduled task's run and the SysOp's own meet at it), made by the first
// run that may make such; a run that may not, and finds none, makes one for
// its own logon, and then meets runs of other logons only at arrivo.cfg's
// lock.
HANDLE directoryMutex(const std::wstring& name) {
  const std::wstring global = L"Global\\" + name;
  if (const HANDLE made = CreateMutexW(nullptr, FALSE, global.c_str())) return made;
  if (const HANDLE found = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, global.c_str())) return found;
  return CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
}

void releaseDirectoryLock(Descriptor& d) {
  if (d.directoryLock == nullptr) return;
  ReleaseMutex(d.directoryLock);
  CloseHandle(d.directoryLock);
  directoriesLockedHere().erase(d.directoryLockName);
  d.directoryLock = nullptr;
  d.directoryLockName.clear();
}

Kind kindOf(HANDLE handle) {
  DWORD mode = 0;
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      if (GetConsoleMode(handle, &mode)) {
        INPUT_RECORD record;
        DWORD count = 0;
        // An input handle answers a peek; an output handle does not.
        return PeekConsoleInputW(handle, &record, 0, &count) ? Kind::consoleIn : Kind::consoleOut;
      }
      return Kind::device;
    case FILE_TYPE_PIPE:
      return Kind::pipe;
    default:
      return Kind::file;
  }
}

void takeStandardHandles() {
  static bool taken = false;
  if (taken) return;
  taken = true;
  std::vector<Descriptor>& descriptors = table();
  descriptors.resize(3);
  const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd < 3; ++fd) {
    const HANDLE handle = GetStdHandle(ids[fd]);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    Descriptor& d = descriptors[static_cast<std::size_t>(fd)];
    d.open = true;
    d.handle = handle;
    d.kind = kindOf(handle);
    d.ownsHandle = false;
    d.flags = fd == 0 ? O_RDONLY : O_WRONLY;
  }
}

Descriptor* descriptorOf(int fd) {
  takeStandardHandles();
  std::vector<Descriptor>& descriptors = table();
  if (fd < 0 || static_cast<std::size_t>(fd) >= descriptors.size() || !descriptors[static_cast<std::size_t>(fd)].open)
    return nullptr;
  return &descriptors[static_cast<std::size_t>(fd)];
}

int newDescriptor(Descriptor descriptor) {
  takeStandardHandles();
  std::vector<Descriptor>& descriptors = table();
  descriptor.open = true;
  for (std::size_t fd = 3; fd < descriptors.size(); ++fd) {
    if (!descriptors[fd].open) {
      descriptors[fd] = std::move(descriptor);
      return static_cast<int>(fd);
    }
  }
  descriptors.push_back(std::move(descriptor));
  return static_cast<int>(descriptors.size() - 1);
}

std::wstring currentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring out(size, L'\0');
  const DWORD got = GetCurrentDirectoryW(size, out.data());
  out.resize(got);
  return out;
}

// The system's full form of a path: "C:X" and "\X" put on their drive's
// current directory or root, "." and ".." taken out, and a device name
// (NUL, CON, COM1...) wherever it stands as the device itself, "\\.\NUL".
std::wstring absolute(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring out(size, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), size, out.data(), nullptr);
  if (got == 0 || got >= size) return path;
  out.resize(got);
  return out;
}

// path against the directory open in dir (AT_FDCWD for the current one), as
// one full path; empty, with errno, when dir is no directory.
std::wstring fullPath(int dir, const char* path) {
  const std::wstring name = systemName(wide(path));
  if (name.empty()) {
    errno = ENOENT;
    return {};
  }
  if (standsAlone(name) || name == L"NUL") return absolute(name);
  std::wstring base;
  if (dir == AT_FDCWD) {
    base = currentDirectory();
  } else {
    const Descriptor* d = descriptorOf(dir);
    if (d == nullptr) {
      errno = EBADF;
      return {};
    }
    if (d->kind != Kind::directory) {
      errno = ENOTDIR;
      return {};
    }
    base = d->path;
  }
  if (name == L".") return base;
  if (!base.empty() && !isSeparator(base.back())) base += L'\\';
  return absolute(base + name);
}

// ---- what a handle says of its file

constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000LL;

std::int64_t hundredsOfNanoseconds(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

int statusOf(HANDLE handle, Kind kind, FileInfo* status) {
  *status = {};
  if (kind != Kind::file && kind != Kind::directory) {
    status->mode = kind == Kind::pipe ? S_IFIFO | 0600 : S_IFCHR | 0666;
    status->links = 1;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return failWithLast();
  status->device = info.dwVolumeSerialNumber;
  status->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status->links = info.nNumberOfLinks;
  status->size = static_cast<long long>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  const std::int64_t since = hundredsOfNanoseconds(info.ftLastWriteTime) - kUnixEpochIn100ns;
  status->modifiedNs = since * 100;
  const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    status->mode = S_IFLNK | 0777;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status->mode = S_IFDIR | 0755;
  } else {
    status->mode = S_IFREG | (readOnly ? 0444 : 0644);
  }
  return 0;
}

// ---- opening

bool isReparsePoint(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

struct Opening {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Kind kind = Kind::file;
  int error = 0;             // errno
  DWORD systemError = 0;     // what CreateFileW said, where it refused
};

// What an open does with a symbolic link or junction at the path's end.
enum class FinalLinkIs {
  followed,
  refused,  // ELOOP, as O_NOFOLLOW has it
  opened,   // the link itself, to look at
};

Opening openHandle(const std::wstring& path, int flags, DWORD access, FinalLinkIs finalLink) {
  Opening out;
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
    disposition = CREATE_NEW;
  } else if ((flags & O_CREAT) != 0) {
    disposition = (flags & O_TRUNC) != 0 ? CREATE_ALWAYS : OPEN_ALWAYS;
  } else if ((flags & O_TRUNC) != 0) {
    disposition = TRUNCATE_EXISTING;
  }
  DWORD attributes = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
  // An exclusive create never makes its file at the end of a link.
  if (finalLink != FinalLinkIs::followed || (flags & O_EXCL) != 0) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  // Every other opener may read, write, rename and remove the file while it
  // is open here, as on a POSIX system.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  out.handle = CreateFileW(path.c_str(), access, share, nullptr, disposition, attributes, nullptr);
  if (out.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    out.systemError = error;
    out.error = error == ERROR_ACCESS_DENIED && (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES
                    ? EISDIR
                    : errnoOf(error);
    return out;
  }
  out.kind = kindOf(out.handle);
  if (out.kind == Kind::file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(out.handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      out.kind = Kind::directory;
  }
  if (finalLink == FinalLinkIs::refused && isReparsePoint(out.handle)) {
    CloseHandle(out.handle);
    out.handle = INVALID_HANDLE_VALUE;
    out.error = ELOOP;
  }
  return out;
}

DWORD accessFor(int flags) {
  if ((flags & O_PATH) != 0) return FILE_READ_ATTRIBUTES;
  switch (flags & (O_RDONLY | O_WRONLY | O_RDWR)) {
    case O_WRONLY:
      return GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    case O_RDWR:
      return GENERIC_READ | GENERIC_WRITE;
    default:
      return GENERIC_READ;
  }
}

// ---- signals

struct Signals {
  std::mutex lock;
  std::array<struct sigaction, NSIG> actions{};
  sigset_t blocked = 0;
  sigset_t pending = 0;
  HANDLE wake = nullptr;  // set when a signal is handled: a wait ends
  bool consoleHandlerSet = false;
};

Signals& signals() {
  static Signals* const state = [] {
    auto* made = new Signals;
    made->wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return made;
  }();
  return *state;
}

[[noreturn]] void endWithSignal(int signal) { ExitProcess(128U + static_cast<unsigned>(signal)); }

// Delivers signal as the system would, with the state locked by the caller:
// recorded as pending while blocked, else given to its handler.
void deliver(Signals& s, int signal) {
  const sigset_t bit = sigset_t{1} << signal;
  if ((s.blocked & bit) != 0) {
    s.pending |= bit;
    return;
  }
  void (*handler)(int) = s.actions[static_cast<std::size_t>(signal)].sa_handler;
  if (handler == SIG_IGN) return;
  if (handler == SIG_DFL) {
    if (signal == SIGCONT || signal == SIGWINCH || signal == SIGTSTP || signal == SIGTTOU) return;
    endWithSignal(signal);
  }
  handler(signal);
  SetEvent(s.wake);
}

// Pending signals that are no longer blocked, delivered; true if any was.
bool deliverUnblocked(Signals& s) {
  bool any = false;
  for (int signal = 1; signal < NSIG; ++signal) {
    const sigset_t bit = sigset_t{1} << signal;
    if ((s.pending & bit) != 0 && (s.blocked & bit) == 0) {
      s.pending &= ~bit;
      deliver(s, signal);
      any = true;
    }
  }
  return any;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signal = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
      signal = SIGQUIT;
      break;
    case CTRL_CLOSE_EVENT:
      signal = SIGHUP;
      break;
    default:
      signal = SIGTERM;
      break;
  }
  Signals& s = signals();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    deliver(s, signal);
  }
  // A console that closes ends the process once this returns: the program's
  // own clean-up gets the time the system gives (5 s) before that.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(4500);
  return TRUE;
}

// ---- the console: output

constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct ConsoleWindow {
  SHORT top = 0;
  SHORT left = 0;
  SHORT rows = 25;
  SHORT columns = 80;
  COORD cursor{0, 0};
};

ConsoleWindow windowOf(HANDLE handle) {
  ConsoleWindow window;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(handle, &info)) {
    window.top = info.srWindow.Top;
    window.left = info.srWindow.Left;
    window.rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    window.columns = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    window.cursor = info.dwCursorPosition;
  }
  return window;
}

std::vector<int> numbersOf(const std::string& parameters) {
  std::vector<int> numbers;
  int number = 0;
  bool any = false;
  for (char c : parameters) {
    if (c >= '0' && c <= '9') {
      number = number * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      numbers.push_back(any ? number : 0);
      number = 0;
      any = false;
    }
  }
  numbers.push_back(any ? number : 0);
  return numbers;
}

void applyColours(ConsoleDrawing& drawing, const std::vector<int>& numbers) {
  for (int n : numbers) {
    if (n == 0) {
      drawing.attributes = 0x07;
    } else if (n >= 30 && n <= 37) {
      drawing.attributes = static_cast<WORD>((drawing.attributes & 0xF0) | kAnsiToPc[n - 30]);
    } else if (n >= 90 && n <= 97) {
      drawing.attributes = static_cast<WORD>((drawing.attributes & 0xF0) | kAnsiToPc[n - 90] | FOREGROUND_INTENSITY);
    } else if (n >= 40 && n <= 47) {
      drawing.attributes = static_cast<WORD>((drawing.attributes & 0x0F) | (kAnsiToPc[n - 40] << 4));
    }
    // 5 (blink) has no console attribute; the colour stands without it.
  }
}

void carryOut(HANDLE handle, ConsoleDrawing& drawing, char final) {
  const std::vector<int> numbers = numbersOf(drawing.parameters);
  const ConsoleWindow window = windowOf(handle);
  if (final == 'm') {
    applyColours(drawing, numbers);
    SetConsoleTextAttribute(handle, drawing.attributes);
  } else if (final == 'H' || final == 'f') {
    const int row = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
    const int column = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
    SetConsoleCursorPosition(handle, COORD{static_cast<SHORT>(window.left + column - 1),
                                           static_cast<SHORT>(window.top + row - 1)});
  } else if (final == 'J' && !numbers.empty() && numbers[0] == 2) {
    DWORD done = 0;
    for (SHORT row = 0; row < window.rows; ++row) {
      const COORD at{window.left, static_cast<SHORT>(window.top + row)};
      FillConsoleOutputCharacterA(handle, ' ', static_cast<DWORD>(window.columns), at, &done);
      FillConsoleOutputAttribute(handle, drawing.attributes, static_cast<DWORD>(window.columns), at, &done);
    }
  } else if (final == 'h' || final == 'l') {
    if (drawing.parameters == "?25") {
      CONSOLE_CURSOR_INFO cursor{};
      if (GetConsoleCursorInfo(handle, &cursor)) {
        cursor.bVisible = final == 'h';
        SetConsoleCursorInfo(handle, &cursor);
      }
    }
  }
}

// Text at the cursor, cell by cell: the console never scrolls for the last
// cell of the screen, as a terminal does not, and the cursor goes on as the
// screen's own count has it.
void drawText(HANDLE handle, const ConsoleDrawing& drawing, const char* text, std::size_t size) {
  ConsoleWindow window = windowOf(handle);
  std::size_t done = 0;
  while (done < size) {
    const SHORT column = static_cast<SHORT>(window.cursor.X - window.left);
    const std::size_t room = column < window.columns ? static_cast<std::size_t>(window.columns - column) : 1;
    const std::size_t part = size - done < room ? size - done : room;
    DWORD written = 0;
    WriteConsoleOutputCharacterA(handle, text + done, static_cast<DWORD>(part), window.cursor, &written);
    std::vector<WORD> attributes(part, drawing.attributes);
    WriteConsoleOutputAttribute(handle, attributes.data(), static_cast<DWORD>(part), window.cursor, &written);
    done += part;
    if (static_cast<std::size_t>(column) + part >= static_cast<std::size_t>(window.columns) &&
        window.cursor.Y < window.top + window.rows - 1) {
      window.cursor.X = window.left;
      ++window.cursor.Y;
    } else {
      window.cursor.X = static_cast<SHORT>(window.cursor.X + static_cast<SHORT>(part));
      if (window.cursor.X >= window.left + window.columns) window.cursor.X = static_cast<SHORT>(window.left + window.columns - 1);
    }
  }
  SetConsoleCursorPosition(handle, window.cursor);
}

void drawOnConsole(Descriptor& d, const char* bytes, std::size_t size) {
  ConsoleDrawing& drawing = d.drawing;
  std::size_t textStart = 0;
  auto flushText = [&](std::size_t end) {
    if (end > textStart) drawText(d.handle, drawing, bytes + textStart, end - textStart);
  };
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    switch (drawing.state) {
      case ConsoleDrawing::State::text:
        if (c == '\x1b') {
          flushText(i);
          drawing.state = ConsoleDrawing::State::escape;
        } else if (c == '\r' || c == '\n') {
          flushText(i);
          ConsoleWindow window = windowOf(d.handle);
          COORD at = window.cursor;
          if (c == '\r') at.X = window.left;
          if (c == '\n' && at.Y < window.top + window.rows - 1) ++at.Y;
          SetConsoleCursorPosition(d.handle, at);
          textStart = i + 1;
          continue;
        } else {
          continue;
        }
        break;
      case ConsoleDrawing::State::escape:
        drawing.state = c == '[' ? ConsoleDrawing::State::csi : ConsoleDrawing::State::text;
        drawing.parameters.clear();
        break;
      case ConsoleDrawing::State::csi:
        if (c >= 0x40 && c <= 0x7E) {
          carryOut(d.handle, drawing, c);
          drawing.state = ConsoleDrawing::State::text;
        } else {
          drawing.parameters += c;
        }
        break;
    }
    textStart = i + 1;
  }
  if (drawing.state == ConsoleDrawing::State::text) flushText(size);
}

// ---- the console: keys

// The bytes a terminal sends for a key, or nothing for a key that sends none.
std::string bytesOfKey(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return {};
  const wchar_t c = key.uChar.UnicodeChar;
  std::string one;
  if (c != 0) {
    const std::string text = c < 0x80 ? std::string(1, static_cast<char>(c)) : narrow(std::wstring(1, c));
    for (WORD n = 0; n < (key.wRepeatCount > 0 ? key.wRepeatCount : 1); ++n) one += text;
    return one;
  }
  switch (key.wVirtualKeyCode) {
    case VK_UP:
      return "\x1b[A";
    case VK_DOWN:
      return "\x1b[B";
    case VK_RIGHT:
      return "\x1b[C";
    case VK_LEFT:
      return "\x1b[D";
    case VK_HOME:
      return "\x1b[H";
    case VK_END:
      return "\x1b[F";
    case VK_DELETE:
      return "\x1b[3~";
    default:
      return {};
  }
}

// Takes the console's waiting key events into d.keys, without waiting.
int gatherKeys(Descriptor& d) {
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(d.handle, &waiting)) return failWithLast();
    if (waiting == 0) return 0;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(d.handle, records, 64, &got)) return failWithLast();
    for (DWORD i = 0; i < got; ++i)
      if (records[i].EventType == KEY_EVENT) d.keys += bytesOfKey(records[i].Event.KeyEvent);
  }
}

// ---- waits

// Whether fd is ready for events now; 0 when not, else poll's revents.
short readiness(int fd, short events) {
  Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return POLLNVAL;
  short ready = 0;
  switch (d->kind) {
    case Kind::consoleIn:
      if (gatherKeys(*d) != 0) return POLLERR;
      if (!d->keys.empty()) ready |= POLLIN;
      break;
    case Kind::pipe: {
      DWORD available = 0;
      if ((events & POLLIN) != 0) {
        if (!PeekNamedPipe(d->handle, nullptr, 0, nullptr, &available, nullptr)) return POLLIN | POLLHUP;
        if (available > 0) ready |= POLLIN;
      }
      ready |= events & POLLOUT;
      break;
    }
    default:
      ready = static_cast<short>(events & (POLLIN | POLLOUT));
      break;
  }
  return static_cast<short>(ready & (events | POLLERR | POLLHUP | POLLNVAL));
}

std::int64_t monotonicNanoseconds() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const std::int64_t seconds = now.QuadPart / frequency.QuadPart;
  const std::int64_t rest = now.QuadPart % frequency.QuadPart;
  return seconds * 1'000'000'000 + rest * 1'000'000'000 / frequency.QuadPart;
}

// The most one ReadFile or WriteFile is asked to move, which a DWORD holds:
// the caller takes a short transfer as POSIX has it, and goes on.
DWORD transferSize(std::size_t size) { return size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size); }

// How long a file that another program holds is waited for: a reader that
// keeps others out (the BBS showing a bulletin, or writing its user file)
// is done in a moment, or never is.
constexpr int kSharingTries = 100;
constexpr DWORD kSharingPause = 100;  // ms: 10 s in all

bool heldByAnother(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Makes attempt again for as long as it says another program's hold stood
// in its way, up to the patience above. False, with errno, when that wait
// ran out (EBUSY) or a signal ended it (EINTR).
template <typename Attempt>
bool waitWhileHeld(Attempt attempt) {
  Signals& s = signals();
  for (int tries = 1; attempt(); ++tries) {
    if (tries == kSharingTries) {
      errno = EBUSY;
      return false;
    }
    if (WaitForSingleObject(s.wake, kSharingPause) == WAIT_OBJECT_0) {
      errno = EINTR;
      return false;
    }
  }
  return true;
}

// Whether a rename over path that the system denied was denied for an open
// of another program's, not for want of rights: the file may be deleted by
// us, or another's open does not share its deletion. (Before its POSIX
// renames, Windows replaces no file that is open at all.)
bool inUseByAnother(const std::wstring& path) {
  const HANDLE handle = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return true;
  }
  return heldByAnother(GetLastError());
}

}  // namespace

// ---- the calls

int RealOs::openAt(int dir, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) != 0) return failWith(EOPNOTSUPP);  // no unnamed files on Windows
  const std::wstring full = fullPath(dir, path);
  if (full.empty()) return -1;
  Opening opened;
  if (!waitWhileHeld([&] {
        opened = openHandle(full, flags, accessFor(flags),
                            (flags & O_NOFOLLOW) != 0 ? FinalLinkIs::refused : FinalLinkIs::followed);
        return heldByAnother(opened.systemError);
      }))
    return -1;
  if (opened.error != 0) return failWith(opened.error);
  if ((flags & O_DIRECTORY) != 0 && opened.kind != Kind::directory) {
    CloseHandle(opened.handle);
    return failWith(ENOTDIR);
  }
  if (opened.kind == Kind::directory && (flags & (O_WRONLY | O_RDWR)) != 0) {
    CloseHandle(opened.handle);
    return failWith(EISDIR);
  }
  // A new file without a write bit for its owner is made read-only.
  if ((flags & O_CREAT) != 0 && (mode & 0200) == 0) {
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(opened.handle, FileBasicInfo, &basic, sizeof basic)) {
      basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
      SetFileInformationByHandle(opened.handle, FileBasicInfo, &basic, sizeof basic);
    }
  }
  Descriptor d;
  d.handle = opened.handle;
  d.kind = opened.kind;
  d.path = full;
  d.flags = flags;
  return newDescriptor(std::move(d));
}

int RealOs::close(int fd) {
  Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  releaseDirectoryLock(*d);
  const bool closed = !d->ownsHandle || CloseHandle(d->handle);
  const DWORD error = GetLastError();
  *d = Descriptor{};
  if (!closed) return failWith(errnoOf(error));
  return 0;
}

ssize_t RealOs::read(int fd, void* buffer, std::size_t size) {
  Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  if (d->kind == Kind::directory) return failWith(EISDIR);
  if (d->kind == Kind::consoleIn) {
    if (gatherKeys(*d) != 0) return -1;
    if (d->keys.empty()) return failWith(EAGAIN);
    const std::size_t n = d->keys.size() < size ? d->keys.size() : size;
    std::memcpy(buffer, d->keys.data(), n);
    d->keys.erase(0, n);
    return static_cast<ssize_t>(n);
  }
  if (d->kind == Kind::pipe && (d->flags & O_NONBLOCK) != 0) {
    DWORD available = 0;
    if (!PeekNamedPipe(d->handle, nullptr, 0, nullptr, &available, nullptr)) {
      const DWORD error = GetLastError();
      return error == ERROR_BROKEN_PIPE ? 0 : failWith(errnoOf(error));
    }
    if (available == 0) return failWith(EAGAIN);
    if (size > available) size = available;
  }
  DWORD got = 0;
  const DWORD wanted = transferSize(size);
  if (!ReadFile(d->handle, buffer, wanted, &got, nullptr)) {
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : failWith(errnoOf(error));
  }
  return static_cast<ssize_t>(got);
}

ssize_t RealOs::pread(int fd, void* buffer, std::size_t size, off_t offset) {
  Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  if (d->kind != Kind::file) return failWith(d->kind == Kind::directory ? EISDIR : ESPIPE);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  const DWORD wanted = transferSize(size);
  if (!ReadFile(d->handle, buffer, wanted, &got, &at)) {
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF ? 0 : failWith(errnoOf(error));
  }
  return static_cast<ssize_t>(got);
}

ssize_t RealOs::write(int fd, const void* buffer, std::size_t size) {
  Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  if (d->kind == Kind::directory) return failWith(EISDIR);
  if (d->kind == Kind::consoleOut) {
    drawOnConsole(*d, static_cast<const char*>(buffer), size);
    return static_cast<ssize_t>(size);
  }
  DWORD done = 0;
  const DWORD wanted = transferSize(size);
  if (!WriteFile(d->handle, buffer, wanted, &done, nullptr)) return failWithLast();
  return static_cast<ssize_t>(done);
}

int RealOs::fstat(int fd, FileInfo* status) {
  Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  return statusOf(d->handle, d->kind, status);
}

int RealOs::statAt(int dir, const char* path, FileInfo* status, int flags) {
  const std::wstring full = fullPath(dir, path);
  if (full.empty()) return -1;
  // A device name (NUL, CON, COM1...) names a device wherever it stands,
  // the system's full form of it "\\.\NAME": a character device, which
  // some of them will not even let be opened to be looked at.
  if (full.rfind(L"\\\\.\\", 0) == 0) {
    *status = {};
    status->mode = S_IFCHR | 0666;
    status->links = 1;
    return 0;
  }
  Opening opened = openHandle(full, O_PATH, FILE_READ_ATTRIBUTES,
                              (flags & AT_SYMLINK_NOFOLLOW) != 0 ? FinalLinkIs::opened : FinalLinkIs::followed);
  if (opened.error != 0) return failWith(opened.error);
  const int result = statusOf(opened.handle, opened.kind, status);
  const int saved = errno;
  CloseHandle(opened.handle);
  errno = saved;
  return result;
}

int RealOs::fileSystemType(int fd, unsigned long* type) {
  if (descriptorOf(fd) == nullptr) return failWith(EBADF);
  *type = 0;  // Windows has no file systems that are the kernel's interfaces
  return 0;
}

int RealOs::fsync(int fd) {
  Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  // A directory's names are the file system's journal's to keep: NTFS writes
  // a rename out with its own log, and a directory handle cannot be flushed.
  if (d->kind != Kind::file || (d->flags & (O_WRONLY | O_RDWR)) == 0) return 0;
  return FlushFileBuffers(d->handle) ? 0 : failWithLast();
}

int RealOs::ftruncate(int fd, off_t length) {
  Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  return SetFileInformationByHandle(d->handle, FileEndOfFileInfo, &end, sizeof end) ? 0 : failWithLast();
}

int RealOs::fchmod(int fd, mode_t mode) {
  Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  // The one bit Windows has: read-only, for a file that its owner may not write.
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(d->handle, FileBasicInfo, &basic, sizeof basic)) return failWithLast();
  const DWORD before = basic.FileAttributes;
  if ((mode & 0200) == 0) {
    basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  } else {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  }
  if (basic.FileAttributes == before) return 0;
  return SetFileInformationByHandle(d->handle, FileBasicInfo, &basic, sizeof basic) ? 0 : failWithLast();
}

int RealOs::fchown(int fd, uid_t /*owner*/, gid_t /*group*/) {
  // No owners in POSIX's sense: every file is 0:0, so there is never one to give.
  return descriptorOf(fd) == nullptr ? failWith(EBADF) : 0;
}

ssize_t RealOs::flistxattr(int fd, char* /*names*/, std::size_t /*size*/) {
  return descriptorOf(fd) == nullptr ? failWith(EBADF) : 0;  // none to copy
}

ssize_t RealOs::fgetxattr(int /*fd*/, const char* /*name*/, void* /*value*/, std::size_t /*size*/) {
  return failWith(ENODATA);
}

int RealOs::fsetxattr(int /*fd*/, const char* /*name*/, const void* /*value*/, std::size_t /*size*/, int /*flags*/) {
  return failWith(ENOTSUP);
}

int RealOs::unlinkAt(int dir, const char* path, int flags) {
  const std::wstring full = fullPath(dir, path);
  if (full.empty()) return -1;
  if ((flags & AT_REMOVEDIR) != 0) return RemoveDirectoryW(full.c_str()) ? 0 : failWithLast();
  // The link itself, never what it leads to.
  return DeleteFileW(full.c_str()) ? 0 : failWithLast();
}

int RealOs::renameAt(int fromDir, const char* from, int toDir, const char* to) {
  const std::wstring source = fullPath(fromDir, from);
  if (source.empty()) return -1;
  const std::wstring target = fullPath(toDir, to);
  if (target.empty()) return -1;
  // A reader that has the target open without sharing its deletion holds up
  // its replacement (a sharing violation, or access denied) for as long as
  // it keeps it open.
  DWORD error = 0;
  if (!waitWhileHeld([&] {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
          error = 0;
          return false;
        }
        error = GetLastError();
        if (error == ERROR_ACCESS_DENIED && inUseByAnother(target)) error = ERROR_SHARING_VIOLATION;
        return heldByAnother(error);
      }))
    return -1;
  return error == 0 ? 0 : failWith(errnoOf(error));
}

int RealOs::linkAt(int fromDir, const char* from, int toDir, const char* to, int /*flags*/) {
  const std::wstring source = fullPath(fromDir, from);
  if (source.empty()) return -1;
  const std::wstring target = fullPath(toDir, to);
  if (target.empty()) return -1;
  return CreateHardLinkW(target.c_str(), source.c_str(), nullptr) ? 0 : failWithLast();
}

ssize_t RealOs::readLinkAt(int dir, const char* path, char* buffer, std::size_t size) {
  const std::wstring full = fullPath(dir, path);
  if (full.empty()) return -1;
  // Where a symbolic link or junction leads, as the system resolves it.
  const HANDLE handle = CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failWithLast();
  std::wstring target(32768, L'\0');
  const DWORD got = GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()), 0);
  CloseHandle(handle);
  if (got == 0 || got >= target.size()) return failWith(EINVAL);
  target.resize(got);
  if (target.rfind(L"\\\\?\\", 0) == 0) target.erase(0, 4);
  const std::string bytes = narrow(target);
  const std::size_t n = bytes.size() < size ? bytes.size() : size;
  std::memcpy(buffer, bytes.data(), n);
  return static_cast<ssize_t>(n);
}

int RealOs::listDirectory(int dir, std::vector<std::string>& names) {
  Descriptor* d = descriptorOf(dir);
  if (d == nullptr) return failWith(EBADF);
  if (d->kind != Kind::directory) return failWith(ENOTDIR);
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((d->path + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : failWithLast();
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : failWith(errnoOf(error));
}

int RealOs::flock(int fd, int operation) {
  Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  if (d->kind == Kind::directory) {
    if ((operation & LOCK_UN) != 0) {
      releaseDirectoryLock(*d);
      return 0;
    }
    if (d->directoryLock != nullptr) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(d->handle, &info)) return failWithLast();
    const std::wstring name = L"arrivo-directory-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
                              std::to_wstring(info.nFileIndexHigh) + L"-" + std::to_wstring(info.nFileIndexLow);
    // A mutex is its owner thread's again and again; another descriptor of
    // this process must find the directory locked all the same, as flock has it.
    if (directoriesLockedHere().count(name) != 0) return failWith(EWOULDBLOCK);
    const HANDLE mutex = directoryMutex(name);
    if (mutex == nullptr) return failWith(ENOLCK);
    // Abandoned: its holder ended without letting go, and it is ours now.
    const DWORD waited = WaitForSingleObject(mutex, (operation & LOCK_NB) != 0 ? 0 : INFINITE);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      d->directoryLock = mutex;
      d->directoryLockName = name;
      directoriesLockedHere().insert(name);
      return 0;
    }
    CloseHandle(mutex);
    return failWith(waited == WAIT_TIMEOUT ? EWOULDBLOCK : ENOLCK);
  }
  if (d->kind != Kind::file) return failWith(EINVAL);
  // One byte far past any end: Windows locks keep every other handle from
  // the bytes they cover, and no read of the file reaches this one.
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEU;
  at.OffsetHigh = 0x7FFFFFFFU;
  if ((operation & LOCK_UN) != 0) {
    if (!d->fileLocked) return 0;
    d->fileLocked = false;
    return UnlockFileEx(d->handle, 0, 1, 0, &at) ? 0 : failWithLast();
  }
  if (d->fileLocked) return 0;
  DWORD how = (operation & LOCK_EX) != 0 ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if ((operation & LOCK_NB) != 0) how |= LOCKFILE_FAIL_IMMEDIATELY;
  if (!LockFileEx(d->handle, how, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    return failWith(error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : errnoOf(error));
  }
  d->fileLocked = true;
  return 0;
}

int RealOs::fcntl(int fd, int command, int argument) {
  Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  switch (command) {
    case F_GETFD:
      return FD_CLOEXEC;  // no handle of ours is inherited
    case F_SETFD:
      return 0;
    case F_GETFL:
      return d->flags;
    case F_SETFL:
      d->flags = (d->flags & ~O_NONBLOCK) | (argument & O_NONBLOCK);
      return 0;
    default:
      return failWith(EINVAL);
  }
}

int RealOs::dup2(int from, int to) {
  Descriptor* d = descriptorOf(from);
  if (d == nullptr || to < 0) return failWith(EBADF);
  takeStandardHandles();
  std::vector<Descriptor>& descriptors = table();
  if (static_cast<std::size_t>(to) >= descriptors.size()) descriptors.resize(static_cast<std::size_t>(to) + 1);
  if (from == to) return to;
  if (descriptors[static_cast<std::size_t>(to)].open) (void)close(to);
  Descriptor copy = descriptors[static_cast<std::size_t>(from)];
  if (!DuplicateHandle(GetCurrentProcess(), copy.handle, GetCurrentProcess(), &copy.handle, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return failWithLast();
  copy.ownsHandle = true;
  copy.directoryLock = nullptr;
  copy.directoryLockName.clear();
  copy.fileLocked = false;
  descriptors[static_cast<std::size_t>(to)] = std::move(copy);
  return to;
}

mode_t RealOs::umask(mode_t mask) {
  static mode_t current = 022;
  const mode_t before = current;
  current = mask;
  return before;
}

ssize_t RealOs::getrandom(void* buffer, std::size_t size, unsigned int /*flags*/) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (std::size_t done = 0; done < size;) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) return done > 0 ? static_cast<ssize_t>(done) : failWith(EIO);
    for (int i = 0; i < 4 && done < size; ++i, value >>= 8) bytes[done++] = static_cast<unsigned char>(value);
  }
  return static_cast<ssize_t>(size);
}

int RealOs::sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
  if (signal <= 0 || signal >= NSIG || ((signal == SIGKILL || signal == SIGSTOP) && action != nullptr))
    return failWith(EINVAL);
  Signals& s = signals();
  std::lock_guard<std::mutex> guard(s.lock);
  if (previous != nullptr) *previous = s.actions[static_cast<std::size_t>(signal)];
  if (action != nullptr) {
    s.actions[static_cast<std::size_t>(signal)] = *action;
    if (!s.consoleHandlerSet) {
      s.consoleHandlerSet = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    }
  }
  return 0;
}

int RealOs::sigprocmask(int how, const sigset_t* set, sigset_t* previous) {
  Signals& s = signals();
  std::lock_guard<std::mutex> guard(s.lock);
  if (previous != nullptr) *previous = s.blocked;
  if (set == nullptr) return 0;
  switch (how) {
    case SIG_BLOCK:
      s.blocked |= *set;
      break;
    case SIG_UNBLOCK:
      s.blocked &= ~*set;
      break;
    case SIG_SETMASK:
      s.blocked = *set;
      break;
    default:
      return failWith(EINVAL);
  }
  (void)deliverUnblocked(s);
  return 0;
}

int RealOs::raise(int signal) {
  if (signal <= 0 || signal >= NSIG) return failWith(EINVAL);
  Signals& s = signals();
  std::lock_guard<std::mutex> guard(s.lock);
  deliver(s, signal);
  return 0;
}

int RealOs::kill(pid_t process, int signal) {
  if (process != getpid() && process != -getpid()) return failWith(EPERM);
  return raise(signal);
}

int RealOs::ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  Signals& s = signals();
  sigset_t outside = 0;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    outside = s.blocked;
    if (mask != nullptr) s.blocked = *mask;
    if (deliverUnblocked(s)) {
      s.blocked = outside;
      return failWith(EINTR);
    }
    ResetEvent(s.wake);
  }
  auto restore = [&] {
    std::lock_guard<std::mutex> guard(s.lock);
    s.blocked = outside;
  };
  const std::int64_t start = monotonicNanoseconds();
  const std::int64_t limit =
      timeout == nullptr ? -1 : static_cast<std::int64_t>(timeout->tv_sec) * 1'000'000'000 + timeout->tv_nsec;
  for (;;) {
    int ready = 0;
    bool consoleOnly = count == 1;
    for (nfds_t i = 0; i < count; ++i) {
      fds[i].revents = fds[i].fd < 0 ? short{0} : readiness(fds[i].fd, fds[i].events);
      if (fds[i].revents != 0) ++ready;
      const Descriptor* d = descriptorOf(fds[i].fd);
      if (d == nullptr || d->kind != Kind::consoleIn) consoleOnly = false;
    }
    if (ready > 0) {
      restore();
      return ready;
    }
    const std::int64_t elapsed = monotonicNanoseconds() - start;
    if (limit >= 0 && elapsed >= limit) {
      restore();
      return 0;
    }
    // The console's input handle is signalled while a key waits; a pipe is
    // looked at again every few milliseconds.
    DWORD pause = consoleOnly ? INFINITE : 10;
    if (limit >= 0) {
      const std::int64_t left = (limit - elapsed + 999'999) / 1'000'000;
      if (left < static_cast<std::int64_t>(pause)) pause = static_cast<DWORD>(left);
    }
    HANDLE handles[2] = {s.wake, nullptr};
    DWORD waited = 1;
    if (consoleOnly) handles[waited++] = descriptorOf(fds[0].fd)->handle;
    const DWORD woke = WaitForMultipleObjects(waited, handles, FALSE, pause);
    if (woke == WAIT_OBJECT_0) {
      restore();
      return failWith(EINTR);
    }
  }
}

pid_t RealOs::getpid() { return static_cast<pid_t>(GetCurrentProcessId()); }

int RealOs::isatty(int fd) {
  const Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  return d->kind == Kind::consoleIn || d->kind == Kind::consoleOut ? 1 : failWith(ENOTTY);
}

int RealOs::tcgetattr(int fd, termios* modes) {
  const Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  if (d->kind != Kind::consoleIn) return failWith(ENOTTY);
  DWORD mode = 0;
  if (!GetConsoleMode(d->handle, &mode)) return failWithLast();
  *modes = termios{};
  // The console's whole mode rides along in c_cflag, which nothing else
  // uses, so that tcsetattr puts back exactly what was there.
  modes->c_cflag = mode;
  if ((mode & ENABLE_LINE_INPUT) != 0) modes->c_lflag |= ICANON;
  if ((mode & ENABLE_ECHO_INPUT) != 0) modes->c_lflag |= ECHO;
  if ((mode & ENABLE_PROCESSED_INPUT) != 0) modes->c_lflag |= ISIG;
  modes->c_cc[VMIN] = 1;
  return 0;
}

int RealOs::tcsetattr(int fd, int /*when*/, const termios* modes) {
  const Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  if (d->kind != Kind::consoleIn) return failWith(ENOTTY);
  DWORD mode = modes->c_cflag & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  if ((modes->c_lflag & ICANON) != 0) mode |= ENABLE_LINE_INPUT;
  if ((modes->c_lflag & ECHO) != 0) mode |= ENABLE_ECHO_INPUT;
  if ((modes->c_lflag & ISIG) != 0) mode |= ENABLE_PROCESSED_INPUT;
  // The console takes echo only with line input.
  if ((mode & ENABLE_LINE_INPUT) == 0) mode &= ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
  return SetConsoleMode(d->handle, mode) ? 0 : failWithLast();
}

int RealOs::tcflush(int fd, int queue) {
  Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  if (d->kind != Kind::consoleIn) return failWith(ENOTTY);
  if (queue != TCOFLUSH) {
    d->keys.clear();
    if (!FlushConsoleInputBuffer(d->handle)) return failWithLast();
  }
  return 0;
}

// No job control: the program is always in the foreground of its console.
pid_t RealOs::tcgetpgrp(int fd) {
  const Descriptor* d = descriptorOf(fd);
  if (d == nullptr) return failWith(EBADF);
  return failWith(ENOTTY);
}
pid_t RealOs::getpgrp() { return getpid(); }
pid_t RealOs::getsid(pid_t /*process*/) { return failWith(ENOSYS); }

int RealOs::clockGetTime(clockid_t clock, timespec* time) {
  if (clock == CLOCK_MONOTONIC) {
    const std::int64_t now = monotonicNanoseconds();
    time->tv_sec = static_cast<std::time_t>(now / 1'000'000'000);
    time->tv_nsec = static_cast<long>(now % 1'000'000'000);
    return 0;
  }
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const std::int64_t since = hundredsOfNanoseconds(now) - kUnixEpochIn100ns;
  time->tv_sec = static_cast<std::time_t>(since / 10'000'000);
  time->tv_nsec = static_cast<long>(since % 10'000'000) * 100;
  return 0;
}

tm* RealOs::localTime(const time_t* time, tm* local) { return localtime_s(local, time) == 0 ? local : nullptr; }

// The texts of glibc, which the Linux build gives, but for EBUSY: the C
// library here shares one buffer among its callers and has no text for some
// of these.
std::string errorText(int error) {
  switch (error) {
    case EPERM: return "Operation not permitted";
    case ENOENT: return "No such file or directory";
    case EINTR: return "Interrupted system call";
    case EIO: return "Input/output error";
    case ENXIO: return "No such device or address";
    case EBADF: return "Bad file descriptor";
    case EAGAIN: return "Resource temporarily unavailable";
    case ENOMEM: return "Cannot allocate memory";
    case EACCES: return "Permission denied";
    // On Windows only another program's hold on a file gives EBUSY: the
    // system's own words for a sharing violation.
    case EBUSY: return "The process cannot access the file because it is being used by another process";
    case EEXIST: return "File exists";
    case EXDEV: return "Invalid cross-device link";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case EINVAL: return "Invalid argument";
    case EMFILE: return "Too many open files";
    case ENOTTY: return "Inappropriate ioctl for device";
    case EFBIG: return "File too large";
    case ENOSPC: return "No space left on device";
    case ESPIPE: return "Illegal seek";
    case EROFS: return "Read-only file system";
    case EPIPE: return "Broken pipe";
    case ENAMETOOLONG: return "File name too long";
    case ENOLCK: return "No locks available";
    case ENOSYS: return "Function not implemented";
    case ENOTEMPTY: return "Directory not empty";
    case ELOOP: return "Too many levels of symbolic links";
    case EWOULDBLOCK: return "Resource temporarily unavailable";
    case ENODATA: return "No data available";
    case EOPNOTSUPP: return "Operation not supported";
    case ENOTSUP: return "Operation not supported";
    case ETIMEDOUT: return "Connection timed out";
    default: return "Unknown error " + std::to_string(error);
  }
}

}  // namespace arrivo
