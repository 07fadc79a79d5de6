// Byte-text rules shared by every stage. Texts are byte strings carried
// unchanged; every rule here works on bytes 0..255, never on characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace arrivo {

using Text = std::string;

// <0 when a sorts before b, 0 when equal, >0 when after. Bytes compare as
// unsigned values; a proper prefix is the smaller text.
int compareText(std::string_view a, std::string_view b);

// Exactly width bytes: the text cut, or followed by spaces.
Text padToWidth(std::string_view text, std::size_t width);

// " " followed by the decimal digits, for 0..9,999,999; anything else fails.
Text formatNumber(std::int64_t number);

}  // namespace arrivo
