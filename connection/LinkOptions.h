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
};

}  // namespace connection
