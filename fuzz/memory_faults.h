// One call of the memory system made to fail as a disk, a share or a full
// file system makes a real call fail: the k-th call of one kind (a kind of
// the door's list, os_calls.h) gives -1 and a chosen errno, once, and every
// other call goes on to the memory system as it is. The errnos a kind can
// be given are those the list says it can really give. A close that fails
// has let its descriptor go all the same, as on Linux.
//
// Header only, so that the memory system's own tests use it as it is.
#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "memory_os.h"
#include "system/os_calls.h"

namespace arrivo::fuzz {

enum class Call {
#define ARRIVO_KIND(forwarding, result, name, parameters, arguments, subject, sweep) name,
  ARRIVO_OS_CALLS(ARRIVO_KIND)
#undef ARRIVO_KIND
};

struct CallKind {
  Call call;
  const char* name;
  std::vector<int> errors;  // empty: the call is never made to fail
};

#define ARRIVO_BRACED(...) {__VA_ARGS__}
#define ARRIVO_SWEPT(errors, transfers, changesFiles) std::vector<int> ARRIVO_BRACED errors
#define ARRIVO_NOT_SWEPT std::vector<int>{}
#define ARRIVO_KIND(forwarding, result, name, parameters, arguments, subject, sweep) CallKind{Call::name, #name, sweep},
inline const std::vector<CallKind>& callKinds() {
  static const std::vector<CallKind> kinds = {ARRIVO_OS_CALLS(ARRIVO_KIND)};
  return kinds;
}
#undef ARRIVO_KIND
#undef ARRIVO_NOT_SWEPT
#undef ARRIVO_SWEPT
#undef ARRIVO_BRACED

// The kinds that can be made to fail, in the list's order.
inline const std::vector<const CallKind*>& failingKinds() {
  static const std::vector<const CallKind*> kinds = [] {
    std::vector<const CallKind*> found;
    for (const CallKind& kind : callKinds()) {
      if (!kind.errors.empty()) found.push_back(&kind);
    }
    return found;
  }();
  return kinds;
}

struct CallFault {
  const CallKind* kind = nullptr;
  int nth = 1;  // 1 for the first call of its kind
  int error = 0;
};

// What the failed call was made on, for the caller that judges the run.
struct FailedCall {
  const CallKind* kind = nullptr;
  int fd = -1;       // the descriptor, for a call on one
  std::string path;  // the path, for a call on one (the target, for renameAt and linkAt)
};

class MemoryFaults final : public Os {
 public:
  explicit MemoryFaults(MemoryOs& memory) : memory_(memory) {}

  // The call to fail from now on, or none; the counts start again.
  void plan(std::optional<CallFault> fault) {
    fault_ = fault;
    count_ = 0;
    failed_.reset();
  }
  // The call that failed, once it has.
  const std::optional<FailedCall>& failed() const { return failed_; }

#define ARRIVO_ON_PATH(path) subjectPath(path)
#define ARRIVO_ON_FD(fd) subjectFd(fd)
#define ARRIVO_ON_NOTHING FailedCall{}
#define ARRIVO_FORWARD(forwarding, result, name, parameters, arguments, subject, sweep) \
  result name parameters override {                                                     \
    if (failsNow(Call::name)) {                                                          \
      failed_ = subject;                                                                 \
      failed_->kind = fault_->kind;                                                      \
      if (Call::name == Call::close) (void)memory_.name arguments;                       \
      errno = fault_->error;                                                             \
      return failure<result>();                                                          \
    }                                                                                    \
    return memory_.name arguments;                                                       \
  }
  ARRIVO_OS_CALLS(ARRIVO_FORWARD)
#undef ARRIVO_FORWARD
#undef ARRIVO_ON_NOTHING
#undef ARRIVO_ON_FD
#undef ARRIVO_ON_PATH

 private:
  template <typename Result>
  static Result failure() {
    if constexpr (std::is_pointer_v<Result>) {
      return nullptr;
    } else {
      return static_cast<Result>(-1);
    }
  }
  static FailedCall subjectPath(const char* path) { return {nullptr, -1, path}; }
  static FailedCall subjectFd(int fd) { return {nullptr, fd, {}}; }

  bool failsNow(Call call) {
    if (!fault_ || failed_ || fault_->kind->call != call) return false;
    return ++count_ == fault_->nth;
  }

  MemoryOs& memory_;
  std::optional<CallFault> fault_;
  int count_ = 0;
  std::optional<FailedCall> failed_;
};

// The faults os() goes through in a build linked with memory_os_binding.cpp,
// in front of memoryOs(); none planned at the start.
MemoryFaults& memoryFaults();

}  // namespace arrivo::fuzz
