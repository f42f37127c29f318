// `--report FILE`, held open from the run's start to its end: opened (and
// created) before any adapter is reached, without waiting for a reader, so
// that a place that cannot take the rows is bad input rather than a hang or
// a lost row after the fact.
#pragma once

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "station/AdapterRecord.h"

namespace cli {

class ReportFile {
public:
    // False with the reason when path cannot be opened for appending now: a
    // FIFO that nothing reads is refused, not waited for.
    static std::unique_ptr<ReportFile> Open(const std::string& path, std::string& error);
    virtual ~ReportFile() = default;

    // Appends a row a record, with the header row first when the file is
    // empty (a pipe or a device: on the run's first rows); a file that has a
    // header already gets rows of its columns. False with the reason.
    virtual bool Append(const std::vector<station::AdapterRecord>& records, std::string& error) = 0;

protected:
    // The columns of the file's header line, when it has one.
    static size_t ColumnsOfFile(const std::string& path);
    std::string Text(const std::vector<station::AdapterRecord>& records, bool withHeader) const;

    size_t columns_ = 0;
};

}  // namespace cli
