// The three work files that carry the selected users from the scan to the
// arrivals list: names, cities, first-call dates, one quoted line per user.
#pragma once

#include <array>

namespace arrivo {

inline constexpr std::array<const char*, 3> kWorkFiles = {"arrivo1.dat", "arrivo2.dat", "arrivo3.dat"};

}  // namespace arrivo
