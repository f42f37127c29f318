/*
 * Maps a write's success and its changed settings onto a ledger outcome: Failed, Unchanged or Ok.
 */
#include "station/AdapterRecord.h"

namespace station {

Outcome WriteOutcome(bool ok, const std::vector<std::string>& changes) {
    return !ok ? Outcome::Failed : changes.empty() ? Outcome::Unchanged : Outcome::Ok;
}

}  // namespace station
