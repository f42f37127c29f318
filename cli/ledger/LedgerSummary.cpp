/*
 * Groups ledger rows by station and profile, counting rows by outcome, distinct units, units whose
 * first row did not fail, the commonest failure messages and a units-per-hour rate over the span
 * of row times. A Tally per group holds these counts plus the state needed to finish them; index
 * maps each pair to its position in tallies, so groups keep the order of their first row. A second
 * pass turns each tally into its final SummaryGroup.
 */
#include "cli/ledger/LedgerSummary.h"

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <set>

namespace cli {
namespace {

// Seconds since 1970 of a ledger time (YYYY-MM-DDTHH:MM:SSZ); nothing for
// another text.
std::optional<int64_t> EpochSeconds(const std::string& time) {
    // The trailing %c must read a 'Z': text that stops after the seconds gives 6 conversions and
    // is rejected.
    int year, month, day, hour, minute, second;
    char zone = 0;
    if (sscanf(time.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
               &second, &zone) != 7 ||
        zone != 'Z') {
        return std::nullopt;
    }
    // Days from the civil date, in the proleptic Gregorian calendar.
    const int y = year - (month <= 2);
    // The year is shifted to begin in March so the leap day falls last, and era floors for
    // negative years. Traced for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
    // 4*146097+135080-719468 gives 0 days.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// seen holds unit keys so each unit counts once; reasons counts failure messages; first and last
// are the earliest and latest parsed row times.
struct Tally {
    SummaryGroup group;
    std::set<std::string> seen;  // units with a row already
    std::map<std::string, size_t> reasons;
    std::optional<int64_t> first, last;
};

}  // namespace

// E.g. 9 first-pass units of 10 gives 0.9.
std::optional<double> SummaryGroup::Yield() const {
    if (units == 0) return std::nullopt;
    return static_cast<double>(firstPass) / static_cast<double>(units);
}

std::vector<SummaryGroup> Summarize(const std::vector<ledger::Row>& rows,
                                    const std::string& station, const std::string& profile) {
    std::vector<Tally> tallies;
    std::map<std::pair<std::string, std::string>, size_t> index;
    for (const ledger::Row& row : rows) {
        // Only Ok, Unchanged and Failed rows count; any other outcome is skipped before filtering.
        if (row.result != ledger::Outcome::Ok && row.result != ledger::Outcome::Unchanged &&
            row.result != ledger::Outcome::Failed) {
            continue;
        }
        if (!station.empty() && row.station != station) continue;
        if (!profile.empty() && row.profile != profile) continue;
        const auto key = std::make_pair(row.station, row.profile);
        auto found = index.find(key);
        if (found == index.end()) {
            // index stores the tally's position rather than a reference, since emplace_back may
            // move the tallies.
            found = index.emplace(key, tallies.size()).first;
            tallies.emplace_back();
            tallies.back().group.station = row.station;
            tallies.back().group.profile = row.profile;
        }
        Tally& tally = tallies[found->second];
        SummaryGroup& group = tally.group;
        const bool failed = row.result == ledger::Outcome::Failed;
        if (row.result == ledger::Outcome::Ok) ++group.ok;
        if (row.result == ledger::Outcome::Unchanged) ++group.unchanged;
        if (failed) {
            ++group.failed;
            ++tally.reasons[row.message.empty() ? "(no message)" : row.message];
        }
        // An adapter that failed before its address was read is a unit of
        // its own.
        const std::string unit = !row.unit.empty()      ? "unit " + row.unit
                                 : !row.address.empty() ? "address " + row.address
                                                        : "row " + std::to_string(&row - &rows[0]);
        // The unit key prefers the scanned unit, then the address, then the row's position in
        // rows, so a row with neither is a unit alone. insert reports true only the first time, so
        // firstPass rests on each unit's earliest row when rows come oldest first.
        if (tally.seen.insert(unit).second) {
            ++group.units;
            if (!failed) ++group.firstPass;
        }
        // A row whose time is not a full ledger stamp leaves the span alone; with rows oldest
        // first, first keeps the earliest time and last the latest.
        if (const std::optional<int64_t> at = EpochSeconds(row.time)) {
            if (!tally.first) tally.first = at;
            tally.last = at;
        }
    }
    std::vector<SummaryGroup> groups;
    for (Tally& tally : tallies) {
        SummaryGroup& group = tally.group;
        // A zero span (one timed row, or all in the same second) leaves perHour empty. E.g. 30
        // units over 1800 seconds gives 30*3600/1800 = 60.
        if (tally.first && tally.last && *tally.last > *tally.first) {
            group.perHour = group.units * 3600.0 / static_cast<double>(*tally.last - *tally.first);
        }
        std::vector<std::pair<std::string, size_t>> reasons(tally.reasons.begin(),
                                                            tally.reasons.end());
        // stable_sort keeps the map's alphabetical order among equal counts, so ties are settled
        // alphabetically before the list is cut to kSummaryReasons.
        std::stable_sort(reasons.begin(), reasons.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (reasons.size() > kSummaryReasons) reasons.resize(kSummaryReasons);
        group.reasons = std::move(reasons);
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace cli
