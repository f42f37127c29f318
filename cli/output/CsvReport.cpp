#include "cli/output/CsvReport.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

namespace cli {

std::string CsvField(const std::string& cell) {
    // A spreadsheet runs a cell that begins so as a formula: a device's
    // name or a message must never do that.
    const bool formula = !cell.empty() && std::strchr("=+-@\t\r", cell.front()) != nullptr;
    const std::string text = formula ? "'" + cell : cell;
    bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' ' ||
                                    text.front() == '\t' || text.back() == '\t'));
    if (!quote) return text;
    std::string field = "\"";
    for (char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + "\"";
}

std::string CsvRow(const std::vector<std::string>& fields) {
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) row += ',';
        row += CsvField(fields[i]);
    }
    return row;
}

std::string CsvHeader() {
    return CsvRow(
        {"time", "port", "address", "firmware", "command", "result", "changed", "message"});
}

std::string CsvResultRow(const std::string& timeUtc, const std::string& command,
                         const jobs::AdapterResult& result) {
    std::string changed;
    for (const std::string& setting : result.changed) {
        if (!changed.empty()) changed += ' ';
        changed += setting;
    }
    return CsvRow({timeUtc, result.port, result.address, result.firmware, command,
                   result.ok ? "ok" : "failed", changed, result.message});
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
