// The line at a glance as it is published: one object for
// `ledger summary --json` and the page alike.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "ledger/LedgerSummary.h"

namespace station {

// {"schema": 1, "groups": [{"station", "profile", "units", "ok",
// "unchanged", "failed", "first-pass", "first-pass-yield", "per-hour",
// "failures": [{"message", "count"}]}]}; a yield or rate that cannot be
// told is null.
nlohmann::ordered_json SummaryJson(const std::vector<ledger::SummaryGroup>& groups);

}  // namespace station
