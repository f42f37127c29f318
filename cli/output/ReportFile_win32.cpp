/*
 * The Windows report file, built on an ofstream in binary append mode. The constructor and each
 * Append seek to the end so that tellp gives the file's size, and that size decides both the
 * columns kept from an existing header and whether a header row is written.
 */
#include "cli/output/ReportFile.h"

#include <fstream>

#include "cli/output/CsvReport.h"

namespace cli {

namespace {

class StreamReportFile : public ReportFile {
public:
    StreamReportFile(std::string path, std::ofstream file)
        : path_(std::move(path)), file_(std::move(file)) {
        file_.seekp(0, std::ios::end);
        columns_ = file_.tellp() > 0 ? ColumnsOfFile(path_) : ReportColumns();
    }

    bool Append(const std::vector<station::AdapterRecord>& records, std::string& error) override {
        file_.seekp(0, std::ios::end);
        file_ << Text(records, file_.tellp() == 0);
        file_.flush();
        // A failed write or flush leaves the stream's error bits set; clear lets the next Append
        // try again.
        if (!file_) {
            error = "cannot write the report " + path_;
            file_.clear();
            return false;
        }
        return true;
    }

private:
    std::string path_;
    std::ofstream file_;
};

}  // namespace

// Windows has no FIFO at a file's path: opening never waits.
std::unique_ptr<ReportFile> ReportFile::Open(const std::string& path, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) {
        error = "cannot open the report " + path + " for appending";
        return nullptr;
    }
    return std::make_unique<StreamReportFile>(path, std::move(file));
}

}  // namespace cli
