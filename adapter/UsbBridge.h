#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "adapter/Pacer.h"

namespace adapter {

constexpr TimeUs kNoTimeUs = UINT64_MAX;

// A USB serial bridge between the adapter's UART and the host, as every
// real adapter has one: what comes off the UART is held until the bridge's
// latency timer runs out or a USB packet is full. The timer starts with the
// first byte held, so a byte waits the full latency at worst, as on a bridge
// whose last packet went just before it. The host's bytes are not held.
class UsbBridge {
public:
    // Payload bytes of one USB packet (64 less the bridge's two status bytes).
    static constexpr size_t kPacketBytes = 62;

    // latencyUs 0: no bridge, each byte goes on at once.
    explicit UsbBridge(TimeUs latencyUs) : latencyUs_(latencyUs) {}

    // Bytes that have crossed the UART by now.
    void Put(const uint8_t* data, size_t size, TimeUs now);
    // What the host has by now: each full packet at once, the rest once the
    // timer has run out.
    std::vector<uint8_t> Take(TimeUs now);
    // When Take will have something again; kNoTimeUs while nothing is held.
    TimeUs NextDue() const;

    size_t Held() const { return held_.size(); }

private:
    TimeUs latencyUs_;
    std::vector<uint8_t> held_;
    TimeUs timerEnd_ = kNoTimeUs;
};

}  // namespace adapter
