// Arrivals lists for the bulletin tests, built from readable field values the
// way the reload fills them: each value followed by blanks to the width of its
// cell (by the tests' own rule, so that a fault in the program's shows).
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "scan/arrivals.h"
#include "support/cells.h"
#include "support/test_config.h"

namespace arrivo::test {

struct ListedUser {
  std::string name;
  std::string city;
  std::string firstCall;
};

// A value longer than its cell throws: the reload would cut it, and a test
// that means a cut value writes it cut.
template <std::size_t N>
void fillCell(std::array<char, N>& cell, const std::string& value) {
  if (value.size() > N) throw std::invalid_argument("\"" + value + "\" is longer than its cell");
  const std::string text = padded(value, N);
  std::copy(text.begin(), text.end(), cell.begin());
}

// Rows 1, 2, ... from the users; the rest stay NUL throughout.
inline ArrivalsList arrivalsOf(const std::vector<ListedUser>& users) {
  ArrivalsList list;
  for (std::size_t i = 0; i < users.size() && i < kListRows; ++i) {
    fillCell(list.rows[i].name, users[i].name);
    fillCell(list.rows[i].city, users[i].city);
    fillCell(list.rows[i].firstCall, users[i].firstCall);
  }
  return list;
}

// The list with row number (from 1) made unfilled: NUL throughout.
inline ArrivalsList withRowUnfilled(ArrivalsList list, std::size_t number) {
  list.rows.at(number - 1) = ArrivalsRow{};
  return list;
}

// User k of a made-up run: "User k", "Town k", a date in April 1994.
inline ListedUser numberedUser(int k) {
  std::string day = std::to_string(1 + k % 28);
  if (day.size() < 2) day = "0" + day;
  return {"User " + std::to_string(k), "Town " + std::to_string(k), "04/" + day + "/94"};
}

inline std::vector<ListedUser> numberedUsers(int count) {
  std::vector<ListedUser> users;
  for (int k = 1; k <= count; ++k) users.push_back(numberedUser(k));
  return users;
}

}  // namespace arrivo::test
