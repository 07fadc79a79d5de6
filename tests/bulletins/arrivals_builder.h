// Arrivals lists for the bulletin tests, built from readable field values the
// way the reload builds them: each value made into its cell with padToWidth.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "config/config.h"
#include "scan/arrivals.h"
#include "text/text.h"

namespace arrivo::test {

struct ListedUser {
  std::string name;
  std::string city;
  std::string firstCall;
};

template <std::size_t N>
void fillCell(std::array<char, N>& cell, std::string_view value) {
  Text padded = padToWidth(value, N);
  std::copy(padded.begin(), padded.end(), cell.begin());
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

inline Config bulletinConfig(std::string bbsName = "Harbor Lights", std::string sinceDate = "04/01/94",
                             std::string nameChoice = "R") {
  Config config;
  config.bbsName = std::move(bbsName);
  config.sysopName = "Sam Sysop";
  config.usersPath = "USERS.DAT";
  config.monoPath = "bullet8.bbs";
  config.ansiPath = "bullet8.ans";
  config.sinceDate = std::move(sinceDate);
  config.nameChoice = std::move(nameChoice);
  return config;
}

}  // namespace arrivo::test
