// The two welcome bulletins the host BBS shows its callers: plain text and
// colour ANSI. Each is built whole in memory and then replaces its file in
// one step, so callers never see a half-written bulletin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "scan/arrivals.h"
#include "text/text.h"

namespace arrivo {

std::string monoBulletinText(const Config& config, const ArrivalsList& list, std::int64_t foundCount);
std::string ansiBulletinText(const Config& config, const ArrivalsList& list, std::int64_t foundCount);

// Replace the file at monoPath / ansiPath (replaceFileAtomically). A target
// that is the user file, arrivo.cfg or a work file is a failure and is left
// untouched. Return the warnings of the replacement (an owner or permission
// bits the new file could not keep).
std::vector<std::string> writeMonoBulletin(const Config& config, const ArrivalsList& list, std::int64_t foundCount);
std::vector<std::string> writeAnsiBulletin(const Config& config, const ArrivalsList& list, std::int64_t foundCount);

}  // namespace arrivo
