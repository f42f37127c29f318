#include "connection/PortOpening.h"

#include <chrono>
#include <thread>

namespace connection {

namespace {

// Short beside the wait: a device is used within this of being ready.
constexpr std::chrono::milliseconds kRetryInterval{10};

}  // namespace

bool OpenWhenReady(serial::SerialPort& port, const std::string& name, uint32_t baud,
                   serial::Parity parity, uint32_t waitMs) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (port.Open(name, baud, parity)) return true;
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(kRetryInterval);
    }
}

}  // namespace connection
