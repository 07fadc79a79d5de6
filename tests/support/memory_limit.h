// Whether a test may run the program under a limit of its memory: not
// under AddressSanitizer or an emulator, which need more address space for
// themselves than any such limit leaves.
#pragma once

namespace arrivo::test {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARRIVO_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ARRIVO_UNDER_ASAN 1
#endif

#if defined(ARRIVO_UNDER_ASAN) || defined(ARRIVO_UNDER_EMULATOR)
inline constexpr bool kMemoryLimitsHold = false;
#else
inline constexpr bool kMemoryLimitsHold = true;
#endif
inline constexpr const char* kNoMemoryLimits =
    "AddressSanitizer and an emulator need more address space than any such limit leaves";

}  // namespace arrivo::test
