// `ledger summary`'s three forms: a table, JSON, CSV. The groups are made
// in ledger/ and their JSON in station/, which the page serves as well.
#pragma once

#include <string>
#include <vector>

#include "ledger/LedgerSummary.h"
#include "station/SummaryJson.h"

namespace cli {

using ledger::Summarize;
using ledger::SummaryGroup;
using station::SummaryJson;

// A header line, then a line a group: station, profile, units, ok,
// unchanged, failed, first-pass yield, units an hour, top failures.
std::vector<std::string> SummaryTable(const std::vector<SummaryGroup>& groups);

// The table's columns, a header line first.
std::vector<std::string> SummaryCsv(const std::vector<SummaryGroup>& groups);

}  // namespace cli
