/*
 * Builds `ledger summary`'s three outputs from the same SummaryGroup values: a padded text table,
 * a JSON document carrying a schema number, and CSV lines. The table and the CSV share kHeader and
 * Cells, so their columns stay in step. The JSON is built on its own, with null where the yield or
 * the hourly rate is unknown and with the failure reasons as objects.
 */
#include "cli/output/SummaryOutput.h"

#include <algorithm>
#include <cstdio>

#include "base/TextEscaping.h"
#include "cli/output/AdapterJson.h"
#include "cli/output/CsvReport.h"

namespace cli {
namespace {

std::string Fixed(double value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string YieldText(const SummaryGroup& group) {
    const std::optional<double> yield = group.Yield();
    // The yield is a fraction, so 0.9731 shows as "97.3%"; an unknown yield shows as a dash.
    return yield ? Fixed(*yield * 100, "%.1f%%") : "-";
}

std::string PerHourText(const SummaryGroup& group) {
    return group.perHour ? Fixed(*group.perHour, "%.0f") : "-";
}

std::string ReasonsText(const SummaryGroup& group) {
    std::string text;
    // Reasons keep the order of group.reasons; counts 3 and 1 give "3x A; 1x B".
    for (const auto& [reason, count] : group.reasons) {
        text += (text.empty() ? "" : "; ") + std::to_string(count) + "x " + reason;
    }
    return text;
}

std::vector<std::string> Cells(const SummaryGroup& group) {
    // An empty station or profile shows as a dash, so the column still has a visible cell.
    return {group.station.empty() ? "-" : group.station,
            group.profile.empty() ? "-" : group.profile,
            std::to_string(group.units),
            std::to_string(group.ok),
            std::to_string(group.unchanged),
            std::to_string(group.failed),
            YieldText(group),
            PerHourText(group),
            ReasonsText(group)};
}

const std::vector<std::string> kHeader = {"STATION",    "PROFILE",   "UNITS",
                                          "OK",         "UNCHANGED", "FAILED",
                                          "FIRST-PASS", "PER HOUR",  "TOP FAILURES"};

}  // namespace

std::vector<std::string> SummaryTable(const std::vector<SummaryGroup>& groups) {
    std::vector<std::vector<std::string>> cells = {kHeader};
    for (const SummaryGroup& group : groups) {
        cells.push_back(Cells(group));
        // Only group cells are escaped for the terminal, since the header is fixed text. Escaping
        // comes before the widths are measured, so the padding fits what is printed.
        for (std::string& cell : cells.back()) cell = base::TerminalText(cell);
    }
    std::vector<size_t> widths(kHeader.size(), 0);
    for (const auto& line : cells) {
        for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
    }
    std::vector<std::string> lines;
    for (const auto& line : cells) {
        std::string text;
        for (size_t i = 0; i < line.size(); ++i) {
            // Every column but the last gets two spaces past its widest cell: a widest cell of 9
            // and a cell of 4 give 9 - 4 + 2 = 7 spaces. Trailing spaces, as when the failures
            // cell is empty, are then trimmed.
            text += i + 1 == line.size()
                        ? line[i]
                        : line[i] + std::string(widths[i] - line[i].size() + 2, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        lines.push_back(text);
    }
    return lines;
}

nlohmann::ordered_json SummaryJson(const std::vector<SummaryGroup>& groups) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SummaryGroup& group : groups) {
        nlohmann::ordered_json reasons = nlohmann::ordered_json::array();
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
    // ordered_json keeps "schema" before "groups" in the text.
    return {{"schema", kJsonSchema}, {"groups", list}};
}

std::vector<std::string> SummaryCsv(const std::vector<SummaryGroup>& groups) {
    std::vector<std::string> lines = {CsvRow(kHeader)};
    // The CSV takes the cells unescaped, as Cells gives them.
    for (const SummaryGroup& group : groups) lines.push_back(CsvRow(Cells(group)));
    return lines;
}

}  // namespace cli
