// A scan in a scratch directory, and what it reported as it went.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scan/scan.h"
#include "support/cells.h"
#include "support/lines.h"
#include "support/run_file_targets.h"
#include "support/scratch.h"
#include "support/test_config.h"
#include "support/user_records.h"
#include "system/failure.h"

namespace arrivo {

using test::fileLines;
using test::mixOfUsers;
using test::padded;
using test::quoted;
using test::TestUser;

// What the scan reported as it went.
struct RecordedProgress : ScanProgress {
  std::optional<UserFileLength> length;
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;  // record n, found so far

  void counted(UserFileLength fileLength) override { length = fileLength; }
  void reached(std::int64_t n, std::int64_t found) override {
    reports.emplace_back(n, found);
    nextWanted_ = n + 1;
  }
};

// A scan in a scratch directory, with what it reported kept in progress.
struct ScanRun : testing::Test {
  test::ScratchDir scratch;
  Config config = test::testConfig();

  void writeUsers(const std::vector<TestUser>& users, const std::string& tail = "") {
    test::writeFile(config.usersPath, test::userFileBytes(users) + tail);
  }

  // Runs the scan; returns foundCount, or -1 when it failed.
  std::int64_t scan() {
    std::int64_t found = -1;
    reason.clear();
    progress = RecordedProgress{};
    try {
      found = scanNewUsers(config, test::lookUpRunFiles(config), progress);
    } catch (const Failure& failure) {
      reason = failure.reason;
    }
    return found;
  }

  // The percentage after the last record reported, as the screen shows it.
  std::int64_t lastPercentage() const {
    return progress.reports.empty() ? -1 : newUserPercentage(progress.reports.back().second, *progress.length);
  }

  RecordedProgress progress;
  std::string reason;
};

}  // namespace arrivo
