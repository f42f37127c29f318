#pragma once

#include <cstddef>
#include <cstdint>

namespace adapter {

using TimeUs = uint64_t;

// Line formats of the adapter's UART.
constexpr uint32_t kLineBitRate = 9600;
constexpr uint32_t kDataModeBitsPerByte = 10;  // 8N1: start, 8 data, stop
constexpr uint32_t kLinkModeBitsPerByte = 11;  // 8E1: start, 8 data, parity, stop

// Paces output as a UART would: a byte is handed over once its last bit
// would have crossed the line. An idle line earns no credit for a burst.
class Pacer {
public:
    Pacer(uint32_t bitRate, uint32_t bitsPerByte) { SetFormat(bitRate, bitsPerByte); }
    void SetFormat(uint32_t bitRate, uint32_t bitsPerByte);

    // Nothing waits to go out: the line rests until now.
    void Idle(TimeUs now);
    // How many of the pending bytes have crossed by now.
    size_t Due(TimeUs now, size_t pending) const;
    // Bytes handed to the host.
    void Sent(size_t count) { lineFreeNs_ += count * byteTimeNs_; }
    // When the next byte will have crossed.
    TimeUs NextDue() const;

    // Wire time of a byte in nanoseconds.
    uint64_t ByteTimeNs() const { return byteTimeNs_; }

private:
    uint64_t byteTimeNs_ = 0;
    uint64_t lineFreeNs_ = 0;  // when the bytes counted so far have crossed
};

}  // namespace adapter
