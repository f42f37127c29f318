#include "cli/console/ScannerLines.h"

namespace cli {

void LineCutter::Feed(const char* data, size_t size) {
    pending_.append(data, size);
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos || pending_.size() >= kMaxLine) {
        const size_t take = end == std::string::npos ? kMaxLine : end;
        std::string line = pending_.substr(0, take);
        pending_.erase(0, end == std::string::npos ? take : take + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Enter alone is no code.
        if (line.find_first_not_of(" \t") != std::string::npos) taken_(line);
    }
}

void LineCutter::End() {
    if (pending_.find_first_not_of(" \t\r") != std::string::npos) taken_(pending_);
    pending_.clear();
}

}  // namespace cli
