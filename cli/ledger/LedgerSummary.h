// `ledger summary`: the line at a glance, per station and profile, made
// from the ledger's rows.
#pragma once

#include <stddef.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ledger/Ledger.h"

namespace cli {

struct SummaryGroup {
    std::string station;
    std::string profile;
    size_t units = 0;  // units tried: a unit's scanned code, else its adapter's address
    size_t ok = 0;     // rows
    size_t unchanged = 0;
    size_t failed = 0;
    size_t firstPass = 0;           // units whose first try did not fail
    std::optional<double> perHour;  // units an hour from the first row to the last
    // The most frequent failure messages, most frequent first, with counts.
    std::vector<std::pair<std::string, size_t>> reasons;

    // firstPass of units; nothing without units.
    std::optional<double> Yield() const;
};

constexpr size_t kSummaryReasons = 3;

// rows oldest first. Rows of a retest (pass, fail) are left out; station
// and profile, when not empty, keep only the rows of that station and
// profile column. Groups in the order of their first row.
std::vector<SummaryGroup> Summarize(const std::vector<ledger::Row>& rows,
                                    const std::string& station, const std::string& profile);

}  // namespace cli
