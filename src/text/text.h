// Byte-text rules shared by every stage. Texts are byte strings carried
// unchanged; every rule here works on bytes 0..255, never on characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace arrivo {

// A control byte: 0..31 and DEL, which a terminal acts on rather than shows.
inline bool isControlByte(unsigned char byte) { return byte < 32 || byte == 127; }

// <0 when a sorts before b, 0 when equal, >0 when after. Bytes compare as
// unsigned values; a proper prefix is the smaller text. Inline: the scan
// compares every user's first call with the since date.
inline int compareText(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Exactly width bytes: the text cut, or followed by spaces.
std::string padToWidth(std::string_view text, std::size_t width);

// " " followed by the decimal digits, for 0..9,999,999; anything else fails.
std::string formatNumber(std::int64_t number);

}  // namespace arrivo
