#include "bulletins/bulletins.h"

#include "text/failure.h"

namespace arrivo {

// Placeholder until the bulletins are built.
Text monoBulletinText(const Config&, const ArrivalsList&, std::int64_t) { return {}; }
Text ansiBulletinText(const Config&, const ArrivalsList&, std::int64_t) { return {}; }
void writeMonoBulletin(const Config&, const ArrivalsList&, std::int64_t) { fail("not built yet"); }
void writeAnsiBulletin(const Config&, const ArrivalsList&, std::int64_t) { fail("not built yet"); }

}  // namespace arrivo
