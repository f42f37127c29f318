#pragma once

#include <cstddef>
#include <cstdint>

namespace adapter {

// Watches the data-mode byte stream for "AT+BTI1" CR, the command that
// switches the UART to link mode. Everything else is RS-232 data. Keeps no
// buffer: only how much of the command has matched so far.
class AtFrontEnd {
public:
    static constexpr char kSwitchCommand[] = "AT+BTI1\r";

    // Scans bytes. When they complete the command, returns true and sets
    // linkStart to the offset where link-mode bytes begin: just after the
    // CR, or after the zero byte the host may send behind it.
    bool Feed(const uint8_t* data, size_t size, size_t& linkStart);
    void Reset() { matched_ = 0; }

private:
    size_t matched_ = 0;
};

}  // namespace adapter
