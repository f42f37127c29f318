/*
 * Holds UART output as a USB bridge would. Put starts the latency timer on the first held byte;
 * Take releases whole packets early and everything once the timer ends; NextDue tells the caller
 * when Take next has data.
 */
#include "adapter/UsbBridge.h"

#include <utility>

namespace adapter {

void UsbBridge::Put(const uint8_t* data, size_t size, TimeUs now) {
    if (size == 0) return;
    // Later bytes do not extend the timer.
    if (held_.empty()) timerEnd_ = now + latencyUs_;
    held_.insert(held_.end(), data, data + size);
}

std::vector<uint8_t> UsbBridge::Take(TimeUs now) {
    if (held_.empty()) return {};
    if (now >= timerEnd_) {
        timerEnd_ = kNoTimeUs;
        return std::exchange(held_, {});
    }
    // Full packets go without waiting; the timer starts again with them.
    const size_t full = held_.size() / kPacketBytes * kPacketBytes;
    std::vector<uint8_t> out(held_.begin(), held_.begin() + static_cast<long>(full));
    held_.erase(held_.begin(), held_.begin() + static_cast<long>(full));
    if (!out.empty()) timerEnd_ = held_.empty() ? kNoTimeUs : now + latencyUs_;
    return out;
}

TimeUs UsbBridge::NextDue() const {
    if (held_.empty()) return kNoTimeUs;
    // 0 means Take has data now.
    return held_.size() >= kPacketBytes ? 0 : timerEnd_;
}

}  // namespace adapter
