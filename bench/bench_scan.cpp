// Times the scan alone, in process, on a user file made by make_users:
//
//   bench_scan USERS.DAT [runs]
//
// Runs scanNewUsers and loadArrivalsList in a scratch directory (the current
// one) with the screen going to /dev/null, removing the work files after
// each run as a whole run does, and prints the fastest and the median run
// and the time per record. The whole program, start-up and
// bulletins included, is timed by run_bench.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <vector>

#include "scan/arrivals.h"
#include "scan/scan.h"
#include "scan/work_files.h"
#include "screens/run_screen.h"
#include "system/failure.h"
#include "system/signals.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s USERS.DAT [runs]\n", argv[0]);
    return 2;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  if (runs < 1) runs = 1;
  arrivo::Config config;
  config.usersPath = argv[1];
  config.sinceDate = "04/01/94";
  config.nameChoice = "R";
  try {
    const std::int64_t records = arrivo::wholeRecords(arrivo::openUserFile(config.usersPath).length);
    std::vector<double> seconds;
    std::int64_t found = 0;
    for (int run = 0; run < runs; ++run) {
      arrivo::FileHandle screen(::open("/dev/null", O_RDWR | O_CLOEXEC));
      arrivo::Console console;
      arrivo::openConsole(console, screen.fd, screen.fd);
      arrivo::FoundCounter counter(console);
      auto start = std::chrono::steady_clock::now();
      found = arrivo::scanNewUsers(config, arrivo::checkRunFiles(config), counter);
      arrivo::ArrivalsList list = arrivo::loadArrivalsList();
      auto end = std::chrono::steady_clock::now();
      if (!arrivo::rowInUse(list.rows[0]) && found > 0) std::fprintf(stderr, "first row not listed\n");
      seconds.push_back(std::chrono::duration<double>(end - start).count());
      // As a whole run leaves it: the next scan creates its work files anew,
      // and never has to empty them.
      arrivo::removeWorkFiles();
    }
    std::sort(seconds.begin(), seconds.end());
    double median = seconds[seconds.size() / 2];
    std::printf("records %lld, new %lld, runs %d: fastest %.2f ms, median %.2f ms, %.0f ns per record\n",
                static_cast<long long>(records), static_cast<long long>(found), runs, seconds.front() * 1e3,
                median * 1e3, records > 0 ? median * 1e9 / static_cast<double>(records) : 0.0);
  } catch (const arrivo::Failure& failure) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.reason.c_str());
    return 1;
  }
  return 0;
}
