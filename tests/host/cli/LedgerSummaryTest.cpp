/*
 * Tests Summarize, which groups ledger rows by station and profile and counts, for each group,
 * units, outcomes, first passes, an hourly rate and failure reasons. The test also covers the
 * three renderings of those groups: SummaryTable, SummaryJson and SummaryCsv. RowOf builds minimal
 * rows from outcome names. The expectations show that a unit code, when set, identifies the unit
 * instead of the address, and that each row with no address counts as a unit of its own.
 */
#include "cli/ledger/LedgerSummary.h"

#include <gtest/gtest.h>

#include "cli/output/SummaryOutput.h"
#include "ledger/Outcome.h"

namespace cli {
namespace {

ledger::Row RowOf(const std::string& station, const std::string& profile, const std::string& time,
                  const std::string& address, const std::string& result,
                  const std::string& message = "", const std::string& unit = "") {
    ledger::Row row;
    row.station = station;
    row.profile = profile;
    row.time = time;
    row.address = address;
    // value() throws on an unknown outcome name, so a misspelt name in a case fails the test
    // instead of building a row.
    row.result = ledger::OutcomeOfName(result).value();
    row.message = message;
    row.unit = unit;
    return row;
}

// Two stations, two profiles: an adapter that failed then went ok counts
// once and not at its first pass; a retest row counts not at all.
TEST(LedgerSummary, CountsUnitsYieldRateAndFailuresPerStationAndProfile) {
    // Rows for 000002 fail and later go ok, so 000002 is counted once and not as a first pass. The
    // pass row for 000001 at 08:27 adds nothing to ok or failed.
    const std::vector<ledger::Row> rows = {
        RowOf("line-1", "/p/a.toml", "2026-12-17T08:00:00Z", "0001:02:000001", "ok"),
        RowOf("line-1", "/p/a.toml", "2026-12-17T08:10:00Z", "0001:02:000002", "failed", "no link"),
        RowOf("line-2", "/p/a.toml", "2026-12-17T08:15:00Z", "0001:02:000009", "unchanged"),
        RowOf("line-1", "/p/a.toml", "2026-12-17T08:20:00Z", "0001:02:000002", "ok"),
        RowOf("line-1", "/p/a.toml", "2026-12-17T08:25:00Z", "", "failed", "no link"),
        RowOf("line-1", "/p/a.toml", "2026-12-17T08:26:00Z", "", "failed", "cannot read"),
        RowOf("line-1", "/p/a.toml", "2026-12-17T08:27:00Z", "0001:02:000001", "pass"),
        RowOf("line-1", "/p/b.toml", "2026-12-17T09:00:00Z", "0001:02:000003", "ok", "", "SN-1"),
        RowOf("line-1", "/p/b.toml", "2026-12-17T09:30:00Z", "0001:02:000004", "ok", "", "SN-1"),
    };
    const std::vector<SummaryGroup> groups = Summarize(rows, "", "");
    ASSERT_EQ(groups.size(), 3u);
    const SummaryGroup& a = groups[0];
    EXPECT_EQ((std::vector<std::string>{a.station, a.profile}),
              (std::vector<std::string>{"line-1", "/p/a.toml"}));
    EXPECT_EQ(a.units, 4u);  // two adapters, two that failed before their address was read
    EXPECT_EQ((std::vector<size_t>{a.ok, a.unchanged, a.failed, a.firstPass}),
              (std::vector<size_t>{2, 0, 3, 1}));
    // Yield is first passes over units: 1 of 4 gives 0.25, because only 000001 went ok on its
    // first row.
    EXPECT_DOUBLE_EQ(*a.Yield(), 0.25);
    // Four units over the 26 minutes from 08:00 to 08:26 give 4 * 60 / 26, about 9.23 per hour.
    // The 08:27 pass row does not stretch the span.
    EXPECT_DOUBLE_EQ(*a.perHour, 4 * 60 / 26.0);
    ASSERT_EQ(a.reasons.size(), 2u);
    // No link, with two failures, comes before cannot read, with one.
    EXPECT_EQ(a.reasons[0], (std::pair<std::string, size_t>{"no link", 2}));
    EXPECT_EQ(a.reasons[1], (std::pair<std::string, size_t>{"cannot read", 1}));

    const SummaryGroup& single = groups[1];
    EXPECT_EQ(single.station, "line-2");
    EXPECT_EQ(single.units, 1u);
    // One row spans no time, so perHour is left empty, and the JSON below shows null for it.
    EXPECT_FALSE(single.perHour) << "one row spans no time";

    // A unit's code is the unit, whichever adapter went into it.
    EXPECT_EQ(groups[2].units, 1u);
    EXPECT_EQ(groups[2].ok, 2u);

    // Empty station and profile filters above returned every group, while set ones keep only exact
    // matches. An unknown station yields no groups at all.
    const std::vector<SummaryGroup> only = Summarize(rows, "line-1", "/p/b.toml");
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].profile, "/p/b.toml");
    EXPECT_TRUE(Summarize(rows, "line-3", "").empty());

    // The table is a header plus one line per group. Yield shows as a percentage with one decimal,
    // and reasons show as counts joined with semicolons.
    const std::vector<std::string> table = SummaryTable(groups);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_NE(table[1].find("25.0%"), std::string::npos) << table[1];
    EXPECT_NE(table[1].find("2x no link; 1x cannot read"), std::string::npos) << table[1];
    const nlohmann::ordered_json json = SummaryJson(groups);
    EXPECT_EQ(json["groups"][0]["first-pass-yield"], 0.25);
    EXPECT_TRUE(json["groups"][1]["per-hour"].is_null());
    // The CSV form is likewise one header plus one line per group.
    EXPECT_EQ(SummaryCsv(groups).size(), 4u);
}

}  // namespace
}  // namespace cli
