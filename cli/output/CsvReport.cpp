/*
 * Builds report rows whose columns follow ColumnNames, with field and row escaping done by base. A
 * header line matching the first kColumnsBeforeProof names marks an older file; headers and rows
 * are then cut to that many columns by FirstOf so appended rows line up.
 */
#include "cli/output/CsvReport.h"

#include <cstdio>
#include <string_view>

#include "base/Join.h"
#include "base/TextEscaping.h"

namespace cli {

std::string CsvField(const std::string& text) {
    return base::CsvField(text);
}

std::string CsvRow(const std::vector<std::string>& fields) {
    return base::CsvRow(fields);
}

namespace {

const std::vector<std::string>& ColumnNames() {
    static const std::vector<std::string> names = {
        "time",   "port",    "address", "firmware",      "command",
        "result", "changed", "message", "proof-seconds", "proof-bytes"};
    return names;
}

// The columns of reports made before the proof's were added.
constexpr size_t kColumnsBeforeProof = 8;

std::vector<std::string> FirstOf(std::vector<std::string> cells, size_t columns) {
    // A count at or above the number of cells keeps them all; nothing is padded.
    if (columns < cells.size()) cells.resize(columns);
    return cells;
}

}  // namespace

std::string CsvHeader() {
    return CsvRow(ColumnNames());
}

size_t ReportColumns() {
    return ColumnNames().size();
}

size_t ReportColumnsOf(const std::string& headerLine) {
    std::string line = headerLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Any other header, including the full one or an empty line, gives all ten columns.
    if (line == CsvHeader(kColumnsBeforeProof)) return kColumnsBeforeProof;
    return ReportColumns();
}

std::string CsvHeader(size_t columns) {
    return CsvRow(FirstOf(ColumnNames(), columns));
}

std::string ProofSecondsCell(std::optional<double> seconds) {
    if (!seconds) return "";
    char text[32];
    // Three decimals, e.g. 1.23456 gives "1.235".
    std::snprintf(text, sizeof text, "%.3f", *seconds);
    return text;
}

std::string ProofBytesCell(std::optional<int64_t> bytes) {
    return bytes ? std::to_string(*bytes) : std::string();
}

std::string CsvResultRow(const station::AdapterRecord& record) {
    return CsvResultRow(record, ReportColumns());
}

std::string CsvResultRow(const station::AdapterRecord& record, size_t columns) {
    return CsvRow(FirstOf(
        {record.time, record.port, record.address, record.firmware, record.command,
         station::OutcomeName(record.outcome), base::Join(record.changes, " "), record.message,
         ProofSecondsCell(record.proof ? std::optional<double>(record.proof->seconds)
                                       : std::nullopt),
         ProofBytesCell(record.proof
                            ? std::optional<int64_t>(static_cast<int64_t>(record.proof->bytes))
                            : std::nullopt)},
        columns));
}

}  // namespace cli
