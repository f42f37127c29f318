#include "station/AdapterRecord.h"

namespace station {

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Ok:
            return "ok";
        case Outcome::Unchanged:
            return "unchanged";
        case Outcome::Failed:
            return "failed";
        case Outcome::Pass:
            return "pass";
        case Outcome::Fail:
            return "fail";
    }
    return "?";
}

bool Succeeded(Outcome outcome) {
    return outcome == Outcome::Ok || outcome == Outcome::Unchanged || outcome == Outcome::Pass;
}

Outcome WriteOutcome(bool ok, const std::vector<std::string>& changes) {
    return !ok ? Outcome::Failed : changes.empty() ? Outcome::Unchanged : Outcome::Ok;
}

}  // namespace station
