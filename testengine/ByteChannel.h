#pragma once

#include <cstddef>
#include <cstdint>

#include "link/Link.h"

namespace testengine {

// The byte pipe a session speaks through: a serial port in the library, an
// in-memory line with a scripted chip in the tests.
class ByteChannel {
public:
    virtual ~ByteChannel() = default;
    // Sends every byte; false when the channel failed.
    virtual bool Write(const uint8_t* data, size_t size) = 0;
    // Waits up to waitMs for bytes. Returns how many were read, 0 when the
    // time passed with none, -1 when the channel failed.
    virtual long Read(uint8_t* buffer, size_t max, uint32_t waitMs) = 0;
};

// Milliseconds on a monotonic clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual link::TimeMs Now() = 0;
};

}  // namespace testengine
