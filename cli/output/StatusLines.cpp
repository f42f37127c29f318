/*
 * Plain-text formatting for several adapters at once: a word for each work stage, one progress
 * line for each adapter, and a summary table whose columns are padded to their widest cell. Widths
 * count bytes, so the columns line up when the cells are ASCII.
 */
#include "cli/output/StatusLines.h"

#include <algorithm>
#include <cstdio>

#include "base/Join.h"

namespace cli {

namespace {

std::string PadRight(const std::string& text, size_t width) {
    // Text already at or past width is returned whole; it is never cut.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

const char* StageWord(connection::WorkStage stage) {
    switch (stage) {
        case connection::WorkStage::Switching:
            return "switching";
        case connection::WorkStage::TryingLink:
            return "trying the link";
        case connection::WorkStage::TryingSpeed:
            return "trying";
        case connection::WorkStage::Linking:
            return "linking";
        case connection::WorkStage::Reading:
            return "reading";
        case connection::WorkStage::Writing:
            return "writing";
        case connection::WorkStage::Verifying:
            return "verifying";
        case connection::WorkStage::Resetting:
            return "resetting";
        case connection::WorkStage::Clearing:
            return "clearing";
        case connection::WorkStage::Done:
            return "done";
        case connection::WorkStage::Failed:
            return "failed";
    }
    // Reached only for a value outside the listed enumerators. The empty string keeps the pointer
    // non-null.
    return "";
}

std::string FormatProgressLine(const std::string& port, size_t portWidth, const std::string& stage,
                               size_t done, size_t total) {
    std::string line = PadRight(port, portWidth) + "  " + stage;
    if (total > 0) {
        // done is clamped to total, so a count that runs past it still reads 12/12 keys, never
        // 13/12.
        line +=
            "  " + std::to_string(std::min(done, total)) + "/" + std::to_string(total) + " keys";
    }
    return line;
}

std::vector<std::string> FormatSummaryTable(const std::vector<station::AdapterRecord>& records) {
    std::vector<std::vector<std::string>> rows = {
        {"PORT", "ADDRESS", "RESULT", "CHANGED", "SECONDS"}};
    for (const station::AdapterRecord& record : records) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", record.seconds);
        std::string changed = record.changes.empty() ? "-" : base::Join(record.changes, ",");
        rows.push_back({record.port, record.address.empty() ? "-" : record.address,
                        station::Succeeded(record.outcome) ? "ok" : "failed", changed, seconds});
    }
    // Widths are measured over the header and every row, so an address of 14 characters widens the
    // ADDRESS column to 14, plus the two-space gap.
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            // The last cell is not padded, so no line ends in spaces.
            bool last = i + 1 == row.size();
            line += last ? row[i] : PadRight(row[i], widths[i]) + "  ";
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace cli
