/*
 * Builds the published summary: one object per ledger group, in the order given, holding its
 * counts, its failure messages with their counts, and two rates. A yield or rate that the group
 * leaves empty becomes JSON null rather than a number, so readers can tell "cannot be told" apart
 * from zero.
 */
#include "station/SummaryJson.h"

#include <optional>

#include "base/JsonText.h"

namespace station {

nlohmann::ordered_json SummaryJson(const std::vector<ledger::SummaryGroup>& groups) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ledger::SummaryGroup& group : groups) {
        nlohmann::ordered_json reasons = nlohmann::ordered_json::array();
        // Failures keep the order in which group.reasons yields them.
        for (const auto& [reason, count] : group.reasons) {
            reasons.push_back({{"message", reason}, {"count", count}});
        }
        const std::optional<double> yield = group.Yield();
        list.push_back(
            {{"station", group.station},
             {"profile", group.profile},
             {"units", group.units},
             {"ok", group.ok},
             {"unchanged", group.unchanged},
             {"failed", group.failed},
             {"first-pass", group.firstPass},
             {"first-pass-yield", yield ? nlohmann::ordered_json(*yield) : nullptr},
             {"per-hour", group.perHour ? nlohmann::ordered_json(*group.perHour) : nullptr},
             {"failures", reasons}});
    }
    return {{"schema", base::kJsonSchema}, {"groups", list}};
}

}  // namespace station
