// `ledger summary`'s three forms: a table, JSON, CSV.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/ledger/LedgerSummary.h"

namespace cli {

// A header line, then a line a group: station, profile, units, ok,
// unchanged, failed, first-pass yield, units an hour, top failures.
std::vector<std::string> SummaryTable(const std::vector<SummaryGroup>& groups);

// {"schema": 1, "groups": [...]}.
nlohmann::ordered_json SummaryJson(const std::vector<SummaryGroup>& groups);

// The table's columns, a header line first.
std::vector<std::string> SummaryCsv(const std::vector<SummaryGroup>& groups);

}  // namespace cli
