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

std::string CsvHeader() {
    return CsvRow({"time", "port", "address", "firmware", "command", "result", "changed", "message",
                   "proof-seconds", "proof-bytes"});
}

std::string ProofSecondsCell(std::optional<double> seconds) {
    if (!seconds) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *seconds);
    return text;
}

std::string ProofBytesCell(std::optional<int64_t> bytes) {
    return bytes ? std::to_string(*bytes) : std::string();
}

std::string CsvResultRow(const station::AdapterRecord& record) {
    return CsvRow(
        {record.time, record.port, record.address, record.firmware, record.command,
         station::OutcomeName(record.outcome), base::Join(record.changes, " "), record.message,
         ProofSecondsCell(record.proof ? std::optional<double>(record.proof->seconds)
                                       : std::nullopt),
         ProofBytesCell(record.proof
                            ? std::optional<int64_t>(static_cast<int64_t>(record.proof->bytes))
                            : std::nullopt)});
}

}  // namespace cli
