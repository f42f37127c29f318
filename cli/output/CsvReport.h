// `--report FILE`'s rows: one CSV row per adapter, with a header row when
// the file is new (ReportFile appends them).
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "station/AdapterRecord.h"

namespace cli {

// One field as CSV holds it: quoted, with quotes doubled, when it holds a
// comma, a quote, a line break or leading or trailing blanks. A cell that
// begins with =, +, -, @, a tab or a carriage return gets a leading ' first,
// so that no spreadsheet takes it for a formula.
std::string CsvField(const std::string& text);
std::string CsvRow(const std::vector<std::string>& fields);

// time (UTC, ISO 8601), port, address, firmware, command, result (as the
// ledger records it: ok, unchanged, failed, pass, fail), changed settings
// (space-separated), message, and the proof over the air's seconds and
// bytes (empty where none ran).
std::string CsvHeader();
std::string ProofSecondsCell(std::optional<double> seconds);
std::string ProofBytesCell(std::optional<int64_t> bytes);
std::string CsvResultRow(const station::AdapterRecord& record);

// A report made before the proof's columns keeps its own: the columns an
// existing file's header line names (all of them for a new file or another
// header), and a header and a row of just those.
size_t ReportColumnsOf(const std::string& headerLine);
size_t ReportColumns();
std::string CsvHeader(size_t columns);
std::string CsvResultRow(const station::AdapterRecord& record, size_t columns);

}  // namespace cli
