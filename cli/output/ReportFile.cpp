/*
 * Helpers shared by both platform report files: the column count read back from a file's header
 * line, and the CRLF-ended CSV text of a batch of records in the file's columns.
 */
#include "cli/output/ReportFile.h"

#include <fstream>

#include "cli/output/CsvReport.h"

namespace cli {

size_t ReportFile::ColumnsOfFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    // Only the first line matters; it is the header that decides the columns of every row appended
    // later.
    std::getline(file, line);
    return ReportColumnsOf(line);
}

std::string ReportFile::Text(const std::vector<station::AdapterRecord>& records,
                             bool withHeader) const {
    // CRLF, as CSV readers expect it.
    std::string text;
    if (withHeader) text = CsvHeader(columns_) + "\r\n";
    for (const station::AdapterRecord& record : records) {
        text += CsvResultRow(record, columns_) + "\r\n";
    }
    return text;
}

}  // namespace cli
