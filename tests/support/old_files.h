// What a BBS directory holds before a run: yesterday's bulletins and a
// working configuration. A run that fails, or is stopped, must leave each of
// them byte for byte as it was.
#pragma once

namespace arrivo::test {

inline constexpr char kOldMono[] = "old MONO bulletin\r\n";
inline constexpr char kOldAnsi[] = "old ANSI bulletin\r\n";
inline constexpr char kOldConfig[] =
    "\"Old BBS\"\r\n\"Old Sysop\"\r\n\"OLD.DAT\"\r\n\"old.txt\"\r\n\"old.ans\"\r\n\"01/01/90\"\r\n\"A\"\r\n";

}  // namespace arrivo::test
