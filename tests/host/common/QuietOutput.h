// An adapter's output that shows nothing, for tests that look at results.
#pragma once

#include <string>

#include "connection/AdapterOutput.h"

namespace testfiles {

class QuietOutput : public connection::AdapterOutput {
public:
    void Line(const std::string&) override {}
    void Data(const std::string&) override {}
    void Warning(const std::string&) override {}
    void Error(const std::string&) override {}
    void Trace(const std::string&) override {}
    bool Tracing() const override { return false; }
    void Progress(connection::WorkStage, size_t, size_t) override {}
};

}  // namespace testfiles
