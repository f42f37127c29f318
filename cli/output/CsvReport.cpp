#include "cli/output/CsvReport.h"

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
    return CsvRow(
        {"time", "port", "address", "firmware", "command", "result", "changed", "message"});
}

std::string CsvResultRow(const station::AdapterRecord& record) {
    return CsvRow({record.time, record.port, record.address, record.firmware, record.command,
                   station::OutcomeName(record.outcome), base::Join(record.changes, " "),
                   record.message});
}

}  // namespace cli
