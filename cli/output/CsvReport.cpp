#include "cli/output/CsvReport.h"

#include <cerrno>
#include <cstring>
#include <fstream>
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

bool AppendReport(const std::string& path, const std::vector<std::string>& rows,
                  std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) {
        error = "cannot open the report " + path + ": " + std::strerror(errno);
        return false;
    }
    file.seekp(0, std::ios::end);
    // CRLF, as CSV readers expect it.
    if (file.tellp() == 0) file << CsvHeader() << "\r\n";
    for (const std::string& row : rows) file << row << "\r\n";
    file.flush();
    if (!file) {
        error = "cannot write the report " + path;
        return false;
    }
    return true;
}

}  // namespace cli
