#include "adapter/AtFrontEnd.h"

#include <cstring>

namespace adapter {

bool AtFrontEnd::Feed(const uint8_t* data, size_t size, size_t& linkStart) {
    const size_t length = std::strlen(kSwitchCommand);
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == kSwitchCommand[matched_]) {
            ++matched_;
        } else {
            // 'A' occurs only at the start of the command, so a mismatch can
            // only restart the match at a new 'A'.
            matched_ = c == kSwitchCommand[0] ? 1 : 0;
        }
        if (matched_ == length) {
            matched_ = 0;
            linkStart = i + 1;
            if (linkStart < size && data[linkStart] == 0x00) ++linkStart;
            return true;
        }
    }
    return false;
}

}  // namespace adapter
