// The fixed-width cells of the arrivals list as the tests write them out, by
// a rule of their own rather than the program's: a value followed by blanks
// up to the width of its cell.
//
//   EXPECT_EQ(cellText(list.rows[0].name), padded("Ann", 31));
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace arrivo::test {

// value with blanks after it up to width; a longer value stays as it is.
inline std::string padded(std::string value, std::size_t width) {
  if (value.size() < width) value.append(width - value.size(), ' ');
  return value;
}

// All the bytes of a cell, NULs included.
template <std::size_t N>
std::string cellText(const std::array<char, N>& cell) {
  return std::string(cell.data(), N);
}

}  // namespace arrivo::test
