// The arrivals list: the first 125 selected users, reloaded from the work
// files into fixed-width cells.
#pragma once

#include <array>
#include <cstddef>

namespace arrivo {

inline constexpr std::size_t kListRows = 125;
inline constexpr std::size_t kNameWidth = 31;
inline constexpr std::size_t kCityWidth = 31;
inline constexpr std::size_t kDateWidth = 8;

// An unfilled row is NUL throughout; a filled cell is its value padded with
// spaces (never holding a NUL).
struct ArrivalsRow {
  std::array<char, kNameWidth> name{};
  std::array<char, kCityWidth> city{};
  std::array<char, kDateWidth> firstCall{};
};

struct ArrivalsList {
  std::array<ArrivalsRow, kListRows> rows{};
};

// A row is listed when its whole name cell sorts after two spaces.
bool rowInUse(const ArrivalsRow& row);

// Reads the first 125 values of each work file in the current directory.
ArrivalsList loadArrivalsList();

}  // namespace arrivo
