// How an adapter is reached: the switch into the chip's link and the link.
#pragma once

#include <stdint.h>

#include <optional>

namespace connection {

struct LinkOptions {
    // Nothing: `--data-baud auto`.
    std::optional<uint32_t> dataBaud = 9600;
    bool noSwitch = false;
    uint32_t linkBaud = 9600;
    uint32_t timeoutMs = 5000;
    // How long the first open of a port that cannot be opened yet is tried
    // again: a device just plugged in may not open for a moment (its node
    // not yet permitted, its driver not yet bound). 0: it fails at once.
    uint32_t readyWaitMs = 0;
    // With `auto`: the data baud found is told, so an adapter already in
    // configuration mode is told apart first by a try of the link before
    // any switch. Without (nothing asks which speed it was), the search
    // begins with the switch: such an adapter answers at the first speed.
    bool tellDataBaud = true;
    // With `auto`: a speed the adapter likely has besides the factory one
    // (the one a profile writes), tried second.
    std::optional<uint32_t> likelyDataBaud;
};

}  // namespace connection
