/*
 * Turns a bit rate into a per-byte wire time and tracks the moment the counted bytes finish
 * crossing: Idle pulls that moment up to now, Sent pushes it forward, and Due and NextDue read it.
 */
#include "adapter/Pacer.h"

#include <algorithm>

namespace adapter {

void Pacer::SetFormat(uint32_t bitRate, uint32_t bitsPerByte) {
    // Rounded to nearest: 10 bits at 9600 bit/s gives (10000000000 + 4800) / 9600 = 1041667 ns.
    byteTimeNs_ = (uint64_t{bitsPerByte} * 1000000000u + bitRate / 2) / bitRate;
}

void Pacer::Idle(TimeUs now) {
    lineFreeNs_ = std::max(lineFreeNs_, now * 1000);
}

size_t Pacer::Due(TimeUs now, size_t pending) const {
    const uint64_t nowNs = now * 1000;
    // A byte is due only once a full byte time has passed beyond the free point.
    if (nowNs < lineFreeNs_ + byteTimeNs_) return 0;
    return static_cast<size_t>(std::min<uint64_t>(pending, (nowNs - lineFreeNs_) / byteTimeNs_));
}

TimeUs Pacer::NextDue() const {
    // Rounded up: waking early would find nothing due.
    return (lineFreeNs_ + byteTimeNs_ + 999) / 1000;
}

}  // namespace adapter
