// The test binding of os(): the real system behind a plan of faults. What it
// does of its own (looking up a descriptor's name, the marker of a hold) it
// does with the system's calls directly, never through os().
#include "support/fault_os.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "system/os.h"
#include "system/signals.h"

namespace arrivo::test {

namespace {

constexpr std::array<const char*, kCallKinds> kCallNames = {
#define ARRIVO_NAME(forwarding, result, name, parameters, arguments, subject, sweep) #name,
    ARRIVO_OS_CALLS(ARRIVO_NAME)
#undef ARRIVO_NAME
};

struct NamedValue {
  const char* name;
  int value;
};

constexpr NamedValue kErrors[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES},   {"EINTR", EINTR},         {"EAGAIN", EAGAIN},
    {"EMFILE", EMFILE}, {"EPERM", EPERM},   {"ENOLCK", ENOLCK},   {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOENT", ENOENT},
    {"EROFS", EROFS},   {"EDQUOT", EDQUOT}, {"ENOSYS", ENOSYS},   {"EBADF", EBADF},         {"ENOTTY", ENOTTY},
    {"ENFILE", ENFILE}, {"ENOMEM", ENOMEM}, {"EEXIST", EEXIST},   {"EXDEV", EXDEV},         {"ELOOP", ELOOP},
    {"EBUSY", EBUSY},   {"E2BIG", E2BIG},   {"ENODATA", ENODATA}, {"ERANGE", ERANGE},
};

constexpr NamedValue kFlags[] = {
    {"tmpfile", O_TMPFILE}, {"creat", O_CREAT},   {"excl", O_EXCL},       {"path", O_PATH},
    {"directory", O_DIRECTORY}, {"wronly", O_WRONLY}, {"rdwr", O_RDWR}, {"nofollow", O_NOFOLLOW},
};

constexpr NamedValue kSignals[] = {
    {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP},   {"SIGQUIT", SIGQUIT},
    {"SIGTSTP", SIGTSTP}, {"SIGCONT", SIGCONT}, {"SIGWINCH", SIGWINCH},
};

struct Decision {
  bool fail = false;
  int error = 0;
  Action shorten = Action::fail;  // half or one when the transfer is cut
  Action says = Action::fail;     // mode, pid, inode or at when what the system says is changed
  long long value = 0;
};

// The whole state, behind one lock: test programs have threads of their own.
struct State {
  std::mutex lock;
  std::vector<Fault> plan;
  std::array<int, kCallKinds> counts{};
  std::vector<int> matched;  // calls each fault has matched so far
  bool tracing = false;
  int traceFile = -1;  // where every call is written as it is made, when the environment asks
  std::vector<CallRecord> trace;
  std::set<std::pair<dev_t, ino_t>> unsynced;
  std::set<int> writtenTo;  // descriptors written since they were opened
  std::vector<std::string> violations;
};

State& state() {
  static State* const all = new State;
  return *all;
}

std::atomic<bool> active{false};

// The test's own steady clock, when it is in use: it moves only by what the
// program waits for, and by what the test moves it.
std::atomic<bool> ownClock{false};
std::atomic<long long> ownTime{1'000'000'000'000};

std::string nameOfDescriptor(int fd) {
  char buffer[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), buffer, sizeof buffer - 1);
  return n < 0 ? "fd " + std::to_string(fd) : std::string(buffer, static_cast<std::size_t>(n));
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The call being made, for matching and for the trace.
struct Target {
  const char* path = nullptr;  // a path call
  int fd = -1;                 // a descriptor call
  int flags = 0;               // an open's flags

  std::string name() const { return path != nullptr ? std::string(path) : fd >= 0 ? nameOfDescriptor(fd) : ""; }
};

bool matches(const Fault& fault, Call call, const Target& target, const std::string& name) {
  if (fault.call != call) return false;
  if ((target.flags & fault.withFlags) != fault.withFlags) return false;
  if (fault.withFlags == O_WRONLY && (target.flags & O_ACCMODE) != O_WRONLY) return false;
  if (!fault.onPrefix.empty() && (name.rfind(fault.onPrefix, 0) == 0) == fault.notOnPrefix) return false;
  return fault.onSuffix.empty() || endsWith(name, fault.onSuffix);
}

// Waits until the test removes the marker: true then, false when a signal
// came first (the call then fails with EINTR, as a blocking call would).
bool holdUntilReleased(const std::string& marker, bool throughSignals) {
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  // Every signal is held back between the waits, and let in only inside
  // them, so that one that comes while the marker is looked at still ends the
  // hold.
  sigset_t all;
  sigfillset(&all);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &all, &before);
  sigset_t none;
  sigemptyset(&none);
  bool released = false;
  for (;;) {
    if (::access(marker.c_str(), F_OK) != 0) {
      released = true;
      break;
    }
    // A signal that came while it was held back is let in by the wait; one
    // handled there is known by the program's own flag as well as by EINTR
    // (under an emulator, a wait that ran out may see its handler run only
    // after it).
    sigset_t pending;
    sigpending(&pending);
    const bool waiting = !sigisemptyset(&pending);
    const bool noted = signalNoted != 0;
    const timespec moment{0, 5'000'000};
    const bool cut = ::ppoll(nullptr, 0, &moment, &none) < 0 && errno == EINTR;
    if ((cut || waiting || (!noted && signalNoted != 0)) && !throughSignals) break;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return released;
}

// Leaves the process no memory to take: its address space is limited to
// what it has now, and whatever the allocator still holds in it is taken,
// in ever smaller pieces, and kept for good. Only memory given back after
// this can be had again. Made with the system's calls alone: nothing here
// may need the memory it takes.
void useUpMemory() {
  char text[64] = {};
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return;
  const long long pages = std::atoll(text);
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return;
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return;
  // Pieces of every small size: the allocator keeps freed pieces of each
  // size apart, and hands one out only for that size.
  for (std::size_t size = std::size_t{1} << 20; size >= 8; size = size > 1024 ? size / 2 : size - 8) {
    // Kept where the compiler cannot see it unused, so that each call is made.
    for (;;) {
      void* volatile kept = std::malloc(size);
      if (kept == nullptr) break;
    }
  }
}

std::string faultText(const Fault& fault) {
  switch (fault.action) {
    case Action::fail:
      return std::string("fail ") + errorName(fault.error);
    case Action::half:
      return "half";
    case Action::one:
      return "one";
    case Action::crash:
      return "crash";
    case Action::hold:
      return fault.throughSignals ? "wait" : "hold";
    case Action::mode:
    case Action::pid:
    case Action::inode:
    case Action::at:
      return "says " + std::to_string(fault.value);
    case Action::raise:
      return "raise";
    case Action::exhaust:
      return "exhaust";
  }
  return "";
}

Decision gate(Call call, const Target& target) {
  if (!active.load(std::memory_order_relaxed)) return {};
  State& all = state();
  std::unique_lock<std::mutex> guard(all.lock);
  ++all.counts[static_cast<std::size_t>(call)];
  bool named = false;
  std::string name;
  auto nameOnce = [&] {
    if (!named) name = target.name();
    named = true;
    return name;
  };
  // A call is held by the first hold it meets, and changed by the first
  // fault of another kind: a hold may wait at a call that another fault
  // then makes fail.
  const Fault* held = nullptr;
  const Fault* hit = nullptr;
  for (std::size_t i = 0; i < all.plan.size(); ++i) {
    const Fault& fault = all.plan[i];
    if (fault.call != call) continue;
    const bool byName = !fault.onSuffix.empty() || !fault.onPrefix.empty();
    if (!matches(fault, call, target, byName ? nameOnce() : std::string())) continue;
    const int seen = ++all.matched[i];
    if (seen != fault.nth && !(fault.every && seen > fault.nth)) continue;
    const Fault*& first = fault.action == Action::hold ? held : hit;
    if (first == nullptr) first = &fault;
  }
  if (all.tracing) {
    const std::string text = (held != nullptr ? faultText(*held) : "") + (held != nullptr && hit != nullptr ? ", " : "") +
                             (hit != nullptr ? faultText(*hit) : "");
    all.trace.push_back({call, nameOnce(), target.flags, text});
  }
  if (all.traceFile >= 0) {
    const std::string line = std::string(callName(call)) + "\t" + std::to_string(target.flags) + "\t" + nameOnce() + "\n";
    (void)!::write(all.traceFile, line.data(), line.size());
  }
  if (held == nullptr && hit == nullptr) return {};
  const std::string marker = held != nullptr ? held->marker : "";
  const bool throughSignals = held != nullptr && held->throughSignals;
  const std::optional<Fault> fault = hit != nullptr ? std::optional<Fault>(*hit) : std::nullopt;
  guard.unlock();
  Decision decision;
  if (!marker.empty() && !holdUntilReleased(marker, throughSignals)) {
    decision.fail = true;
    decision.error = EINTR;
    return decision;
  }
  if (!fault) return decision;
  switch (fault->action) {
    case Action::fail:
      decision.fail = true;
      decision.error = fault->error;
      break;
    case Action::half:
    case Action::one:
      decision.shorten = fault->action;
      break;
    case Action::crash:
      ::kill(::getpid(), SIGKILL);
      break;
    case Action::hold:
      break;
    case Action::mode:
    case Action::pid:
    case Action::inode:
    case Action::at:
      decision.says = fault->action;
      decision.value = fault->value;
      break;
    case Action::raise:
      ::raise(fault->signal);
      break;
    case Action::exhaust:
      useUpMemory();
      break;
  }
  return decision;
}

std::size_t shortened(const Decision& decision, std::size_t size) {
  if (size <= 1) return size;
  if (decision.shorten == Action::half) return size / 2;
  if (decision.shorten == Action::one) return 1;
  return size;
}

int failWith(int error) {
  errno = error;
  return -1;
}

// ---- the durability of renamed files.

std::optional<std::pair<dev_t, ino_t>> regularFile(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return std::make_pair(status.st_dev, status.st_ino);
}

void noteWritten(int fd) {
  if (!active.load(std::memory_order_relaxed)) return;
  const auto file = regularFile(fd);
  std::lock_guard<std::mutex> guard(state().lock);
  if (!state().tracing) return;
  state().writtenTo.insert(fd);
  if (file) state().unsynced.insert(*file);
}

// How fd is open, and whether it was written to: for the trace of its close.
int closingFlags(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (!active.load(std::memory_order_relaxed)) return flags;
  std::lock_guard<std::mutex> guard(state().lock);
  if (state().writtenTo.erase(fd) != 0) flags |= kWrittenTo;
  return flags;
}

void noteSynced(int fd) {
  if (!active.load(std::memory_order_relaxed)) return;
  const auto file = regularFile(fd);
  std::lock_guard<std::mutex> guard(state().lock);
  if (file) state().unsynced.erase(*file);
}

void noteRenamed(int dir, const char* from, const char* to) {
  if (!active.load(std::memory_order_relaxed)) return;
  struct stat status {};
  if (::fstatat(dir, from, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  std::lock_guard<std::mutex> guard(state().lock);
  if (state().unsynced.count({status.st_dev, status.st_ino}) != 0)
    state().violations.push_back(std::string("renamed ") + from + " to " + to + " before its data was synced");
}

// A look whose inode a plan changes.
int told(const Decision& decision, int result, FileInfo* status) {
  if (result == 0 && decision.says == Action::inode) status->inode = static_cast<std::uint64_t>(decision.value);
  return result;
}

// The real system behind the plan: the calls that are only passed on, or
// failed, are made from the one list (os_calls.h); those that the plan can
// also cut short, hold through, or have say something else, and those whose
// durability is followed, are written out here.
class FaultyOs final : public Os {
 public:
#define ARRIVO_ON_PATH(path) (Target{path, -1, 0})
#define ARRIVO_ON_FD(fd) (Target{nullptr, fd, 0})
#define ARRIVO_ON_NOTHING (Target{})
#define ARRIVO_PASS_passed(result, name, parameters, arguments, subject)   \
  result name parameters override {                                      \
    const Decision d = gate(Call::name, subject);                          \
    return d.fail ? static_cast<result>(failWith(d.error)) : real_.name arguments; \
  }
#define ARRIVO_PASS_own(result, name, parameters, arguments, subject)
#define ARRIVO_PASS(forwarding, result, name, parameters, arguments, subject, sweep) \
  ARRIVO_PASS_##forwarding(result, name, parameters, arguments, subject)
  ARRIVO_OS_CALLS(ARRIVO_PASS)
#undef ARRIVO_PASS
#undef ARRIVO_PASS_own
#undef ARRIVO_PASS_passed
#undef ARRIVO_ON_NOTHING
#undef ARRIVO_ON_FD
#undef ARRIVO_ON_PATH

  int openAt(int dir, const char* path, int flags, mode_t mode) override {
    const Decision d = gate(Call::openAt, {path, -1, flags});
    if (d.fail) return failWith(d.error);
    return real_.openAt(dir, path, flags, d.says == Action::mode ? static_cast<mode_t>(d.value) : mode);
  }
  int close(int fd) override {
    // The trace keeps how the descriptor was open: a failed close of one that
    // was never written loses nothing.
    const Decision d = gate(Call::close, {nullptr, fd, closingFlags(fd)});
    if (d.fail) {
      // A failed close has released the descriptor all the same on Linux.
      real_.close(fd);
      return failWith(d.error);
    }
    return real_.close(fd);
  }
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    const Decision d = gate(Call::read, {nullptr, fd, 0});
    return d.fail ? failWith(d.error) : real_.read(fd, buffer, shortened(d, size));
  }
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    const Decision d = gate(Call::pread, {nullptr, fd, 0});
    return d.fail ? failWith(d.error) : real_.pread(fd, buffer, shortened(d, size), offset);
  }
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    const Decision d = gate(Call::write, {nullptr, fd, 0});
    if (d.fail) return failWith(d.error);
    const ssize_t written = real_.write(fd, buffer, shortened(d, size));
    if (written > 0) noteWritten(fd);
    return written;
  }
  int fstat(int fd, FileInfo* status) override {
    const Decision d = gate(Call::fstat, {nullptr, fd, 0});
    return d.fail ? failWith(d.error) : told(d, real_.fstat(fd, status), status);
  }
  int statAt(int dir, const char* path, FileInfo* status, int flags) override {
    const Decision d = gate(Call::statAt, {path, -1, 0});
    return d.fail ? failWith(d.error) : told(d, real_.statAt(dir, path, status, flags), status);
  }
  int fsync(int fd) override {
    const Decision d = gate(Call::fsync, {nullptr, fd, 0});
    if (d.fail) return failWith(d.error);
    const int result = real_.fsync(fd);
    if (result == 0) noteSynced(fd);
    return result;
  }
  int ftruncate(int fd, off_t length) override {
    const Decision d = gate(Call::ftruncate, {nullptr, fd, 0});
    if (d.fail) return failWith(d.error);
    const int result = real_.ftruncate(fd, length);
    if (result == 0) noteWritten(fd);
    return result;
  }
  int renameAt(int fromDir, const char* from, int toDir, const char* to) override {
    const Decision d = gate(Call::renameAt, {to, -1, 0});
    if (d.fail) return failWith(d.error);
    noteRenamed(fromDir, from, to);
    return real_.renameAt(fromDir, from, toDir, to);
  }
  mode_t umask(mode_t mask) override {
    gate(Call::umask, {});
    return real_.umask(mask);
  }
  int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) override {
    // The trace gives a wait's time limit in milliseconds (-1: none).
    const int limit = timeout == nullptr ? -1 : static_cast<int>(static_cast<long long>(timeout->tv_sec) * 1000 + timeout->tv_nsec / 1'000'000);
    const Decision d = gate(Call::ppoll, {nullptr, count > 0 ? fds[0].fd : -1, limit});
    if (d.fail) return failWith(d.error);
    if (!ownClock.load() || timeout == nullptr || (timeout->tv_sec == 0 && timeout->tv_nsec == 0))
      return real_.ppoll(fds, count, timeout, mask);
    // On the test's own clock: what is ready now, and a signal, count as on
    // the real one; otherwise the whole time limit passes at once.
    const timespec now{};
    const int ready = real_.ppoll(fds, count, &now, mask);
    if (ready != 0) return ready;
    // In 64 bits: a time_t of 32 bits (armhf) times 10^9 overflows at 3 s.
    ownTime.fetch_add(static_cast<long long>(timeout->tv_sec) * 1'000'000'000LL + timeout->tv_nsec);
    return 0;
  }
  pid_t getpid() override {
    const Decision d = gate(Call::getpid, {});
    return d.says == Action::pid ? static_cast<pid_t>(d.value) : real_.getpid();
  }
  int isatty(int fd) override {
    const Decision d = gate(Call::isatty, {nullptr, fd, 0});
    if (d.fail) {
      errno = d.error;
      return 0;
    }
    return real_.isatty(fd);
  }
  int clockGetTime(clockid_t clock, timespec* time) override {
    const Decision d = gate(Call::clockGetTime, {});
    if (d.fail) return failWith(d.error);
    if (d.says != Action::at && ownClock.load() && clock == CLOCK_MONOTONIC) {
      const long long now = ownTime.load();
      time->tv_sec = static_cast<time_t>(now / 1'000'000'000);
      time->tv_nsec = static_cast<long>(now % 1'000'000'000);
      return 0;
    }
    if (d.says != Action::at) return real_.clockGetTime(clock, time);
    time->tv_sec = static_cast<time_t>(d.value);
    time->tv_nsec = 0;
    return 0;
  }
  tm* localTime(const time_t* time, tm* local) override {
    const Decision d = gate(Call::localTime, {});
    if (!d.fail) return real_.localTime(time, local);
    errno = d.error;
    return nullptr;
  }

 private:
  RealOs real_;
};

void planFromEnvironment() {
  const char* text = std::getenv("ARRIVO_TEST_FAULTS");
  if (text != nullptr && *text != '\0') planFaults(parseFaults(text));
  const char* clock = std::getenv("ARRIVO_TEST_CLOCK");
  if (clock != nullptr && std::string_view(clock) == "own") runOnOwnClock();
  const char* trace = std::getenv("ARRIVO_TEST_TRACE");
  if (trace != nullptr && *trace != '\0') {
    State& all = state();
    std::lock_guard<std::mutex> guard(all.lock);
    all.traceFile = ::open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    active.store(true);
  }
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

[[noreturn]] void badPlan(std::string_view text, const char* why) {
  std::fprintf(stderr, "ARRIVO_TEST_FAULTS: %s in \"%.*s\"\n", why, static_cast<int>(text.size()), text.data());
  std::abort();
}

Fault parseOne(std::string_view text) {
  const std::vector<std::string_view> parts = split(text, ':');
  if (parts.size() < 3) badPlan(text, "want call:n:action");
  Fault fault;
  std::string_view head = parts[0];
  const auto plus = head.find('+');
  if (plus != std::string_view::npos) {
    for (std::string_view flag : split(head.substr(plus + 1), '+')) {
      bool known = false;
      for (const NamedValue& named : kFlags) {
        if (flag == named.name) {
          fault.withFlags |= named.value;
          known = true;
        }
      }
      if (!known) badPlan(text, "an unknown open flag");
    }
    head = head.substr(0, plus);
  }
  const auto prefix = head.find_first_of("^!");
  if (prefix != std::string_view::npos) {
    fault.notOnPrefix = head[prefix] == '!';
    fault.onPrefix = std::string(head.substr(prefix + 1));
    if (fault.onPrefix.empty()) badPlan(text, "an empty prefix");
    head = head.substr(0, prefix);
  }
  const auto at = head.find('@');
  if (at != std::string_view::npos) {
    fault.onSuffix = std::string(head.substr(at + 1));
    head = head.substr(0, at);
  }
  const std::optional<Call> call = callNamed(head);
  if (!call) badPlan(text, "an unknown call");
  fault.call = *call;
  fault.nth = std::atoi(std::string(parts[1]).c_str());
  if (fault.nth < 1) badPlan(text, "n must be 1 or more");
  std::size_t next = 3;
  if (parts[2] == "fail") {
    if (parts.size() < 4) badPlan(text, "fail wants an errno");
    const std::optional<int> error = errorNamed(parts[3]);
    if (!error) badPlan(text, "an unknown errno");
    fault.error = *error;
    next = 4;
  } else if (parts[2] == "half") {
    fault.action = Action::half;
  } else if (parts[2] == "one") {
    fault.action = Action::one;
  } else if (parts[2] == "crash") {
    fault.action = Action::crash;
  } else if (parts[2] == "hold" || parts[2] == "wait") {
    if (parts.size() < 4) badPlan(text, "hold and wait want a marker");
    fault.action = Action::hold;
    fault.throughSignals = parts[2] == "wait";
    fault.marker = std::string(parts[3]);
    next = 4;
  } else if (parts[2] == "mode" || parts[2] == "pid" || parts[2] == "inode") {
    if (parts.size() < 4) badPlan(text, "mode, pid and inode want a number");
    fault.action = parts[2] == "mode" ? Action::mode : parts[2] == "pid" ? Action::pid : Action::inode;
    fault.value = std::strtoll(std::string(parts[3]).c_str(), nullptr, parts[2] == "mode" ? 8 : 10);
    next = 4;
  } else if (parts[2] == "raise") {
    if (parts.size() < 4) badPlan(text, "raise wants a signal");
    fault.action = Action::raise;
    for (const NamedValue& named : kSignals) {
      if (parts[3] == named.name) fault.signal = named.value;
    }
    if (fault.signal == 0) badPlan(text, "an unknown signal");
    next = 4;
  } else if (parts[2] == "exhaust") {
    fault.action = Action::exhaust;
  } else if (parts[2] == "at") {
    if (fault.call != Call::clockGetTime) badPlan(text, "at is for clockGetTime");
    if (parts.size() < 4 || parts[3].empty()) badPlan(text, "at wants the clock's seconds");
    fault.action = Action::at;
    fault.value = std::strtoll(std::string(parts[3]).c_str(), nullptr, 10);
    next = 4;
  } else {
    badPlan(text, "an unknown action");
  }
  if (parts.size() > next && parts[next] == "every") fault.every = true;
  return fault;
}

std::string modeDigits(long long mode) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%llo", mode);
  return digits;
}

}  // namespace

void runOnOwnClock() {
  ownClock.store(true);
  active.store(true);
}

void runOnRealClock() { ownClock.store(false); }

std::vector<TraceLine> parseTrace(std::string_view text) {
  std::vector<TraceLine> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) throw std::runtime_error("not a line of a trace: " + std::string(line));
    const std::size_t tab3 = line.find('\t', tab2 + 1);
    lines.push_back({std::string(line.substr(0, tab1)), std::stoi(std::string(line.substr(tab1 + 1, tab2 - tab1 - 1))),
                     std::string(line.substr(tab2 + 1, tab3 == std::string_view::npos ? tab3 : tab3 - tab2 - 1))});
  }
  return lines;
}

std::chrono::nanoseconds ownClockTime() { return std::chrono::nanoseconds(ownTime.load()); }

void moveOwnClock(std::chrono::nanoseconds by) { ownTime.fetch_add(by.count()); }

const char* callName(Call call) { return kCallNames[static_cast<std::size_t>(call)]; }

std::optional<Call> callNamed(std::string_view name) {
  for (std::size_t i = 0; i < kCallNames.size(); ++i) {
    if (name == kCallNames[i]) return static_cast<Call>(i);
  }
  return std::nullopt;
}

const char* errorName(int error) {
  for (const NamedValue& named : kErrors) {
    if (named.value == error) return named.name;
  }
  return "E?";
}

std::optional<int> errorNamed(std::string_view name) {
  for (const NamedValue& named : kErrors) {
    if (name == named.name) return named.value;
  }
  return std::nullopt;
}

std::vector<Fault> parseFaults(std::string_view text) {
  std::vector<Fault> faults;
  for (std::string_view one : split(text, ';')) {
    if (!one.empty()) faults.push_back(parseOne(one));
  }
  return faults;
}

std::string describe(const Fault& fault) {
  std::string text = callName(fault.call);
  if (!fault.onSuffix.empty()) text += "@" + fault.onSuffix;
  if (!fault.onPrefix.empty()) text += (fault.notOnPrefix ? "!" : "^") + fault.onPrefix;
  for (const NamedValue& named : kFlags) {
    if ((fault.withFlags & named.value) == named.value && named.value != 0) text += std::string("+") + named.name;
  }
  text += ":" + std::to_string(fault.nth) + ":";
  switch (fault.action) {
    case Action::fail:
      text += std::string("fail:") + errorName(fault.error);
      break;
    case Action::half:
      text += "half";
      break;
    case Action::one:
      text += "one";
      break;
    case Action::crash:
      text += "crash";
      break;
    case Action::hold:
      text += (fault.throughSignals ? "wait:" : "hold:") + fault.marker;
      break;
    case Action::mode:
      text += "mode:" + modeDigits(fault.value);
      break;
    case Action::pid:
      text += "pid:" + std::to_string(fault.value);
      break;
    case Action::inode:
      text += "inode:" + std::to_string(fault.value);
      break;
    case Action::raise:
      for (const NamedValue& named : kSignals) {
        if (named.value == fault.signal) text += std::string("raise:") + named.name;
      }
      break;
    case Action::exhaust:
      text += "exhaust";
      break;
    case Action::at:
      text += "at:" + std::to_string(fault.value);
      break;
  }
  if (fault.every) text += ":every";
  return text;
}

void planFaults(std::vector<Fault> faults) {
  State& all = state();
  std::lock_guard<std::mutex> guard(all.lock);
  all.matched.assign(faults.size(), 0);
  all.plan = std::move(faults);
  all.counts = {};
  active.store(true);
}

void clearFaults() {
  State& all = state();
  std::lock_guard<std::mutex> guard(all.lock);
  all.plan.clear();
  all.matched.clear();
  all.counts = {};
  all.tracing = false;
  all.trace.clear();
  all.unsynced.clear();
  all.writtenTo.clear();
  all.violations.clear();
  active.store(false);
}

std::array<int, kCallKinds> callCounts() {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().counts;
}

std::vector<int> faultMatchCounts() {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().matched;
}

void startTrace() {
  State& all = state();
  {
    std::lock_guard<std::mutex> guard(all.lock);
    all.tracing = true;
    all.trace.clear();
  }
  active.store(true);
}

std::vector<CallRecord> takeTrace() {
  std::lock_guard<std::mutex> guard(state().lock);
  return std::exchange(state().trace, {});
}

std::vector<std::string> takeDurabilityViolations() {
  std::lock_guard<std::mutex> guard(state().lock);
  return std::exchange(state().violations, {});
}

}  // namespace arrivo::test

namespace arrivo {

Os& os() {
  static test::FaultyOs* const faulty = [] {
    auto* made = new test::FaultyOs;
    return made;
  }();
  static const bool planned = (test::planFromEnvironment(), true);
  (void)planned;
  return *faulty;
}

}  // namespace arrivo
