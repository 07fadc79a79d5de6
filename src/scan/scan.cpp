#include "scan/scan.h"

#include "scan/arrivals.h"
#include "text/failure.h"

namespace arrivo {

// Placeholder until the scan is built.
std::int64_t scanNewUsers(Console&, const Config&) { fail("the scan is not built yet"); }
bool isNewUser(std::string_view, std::string_view) { return false; }
std::int64_t newUserPercentage(std::int64_t, RecordCount) { return 0; }
ArrivalsList loadArrivalsList() { fail("the arrivals list is not built yet"); }
bool rowInUse(const ArrivalsRow&) { return false; }

}  // namespace arrivo
