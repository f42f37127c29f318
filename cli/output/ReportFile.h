// `--report FILE`, held open from the run's start to its end: opened (and
// created) before any adapter is reached, without waiting for a reader, so
// that a place that cannot take the rows is bad input rather than a hang or
// a lost row after the fact.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace cli {

class ReportFile {
public:
    // False with the reason when path cannot be opened for appending now: a
    // FIFO that nothing reads is refused, not waited for.
    static std::unique_ptr<ReportFile> Open(const std::string& path, std::string& error);
    virtual ~ReportFile() = default;

    // Appends the rows, with the header row first when the file is empty
    // (a pipe or a device: on the run's first rows). False with the reason.
    virtual bool Append(const std::vector<std::string>& rows, std::string& error) = 0;
};

}  // namespace cli
