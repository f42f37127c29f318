#include "cli/console/ScannerLines.h"

namespace cli {

void LineCutter::Feed(const char* data, size_t size) {
    pending_.append(data, size);
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos || pending_.size() >= kMaxLine) {
        if (end == std::string::npos) {
            // Too long for any code: its start once, to be refused, and the
            // rest of the line dropped, so that no piece of it is a code.
            if (!overlong_) taken_(pending_.substr(0, kMaxLine));
            overlong_ = true;
            pending_.clear();
            continue;
        }
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (overlong_) {
            overlong_ = false;  // the end of a line already refused
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Enter alone is no code.
        if (line.find_first_not_of(" \t") != std::string::npos) taken_(line);
    }
}

void LineCutter::End() {
    if (!overlong_ && pending_.find_first_not_of(" \t\r") != std::string::npos) taken_(pending_);
    pending_.clear();
    overlong_ = false;
}

}  // namespace cli
