/*
 * Serves a session over real hardware: SerialChannel passes writes and reads straight to a serial
 * port, and SteadyClock gives monotonic milliseconds.
 */
#pragma once

#include <chrono>

#include "serial/SerialPort.h"
#include "testengine/ByteChannel.h"

namespace testengine {

// A session's channel over an open serial port.
class SerialChannel : public ByteChannel {
public:
    explicit SerialChannel(serial::SerialPort& port) : port_(port) {}
    bool Write(const uint8_t* data, size_t size) override { return port_.Write(data, size); }
    long Read(uint8_t* buffer, size_t max, uint32_t waitMs) override {
        return port_.Read(buffer, max, waitMs);
    }

private:
    // Held by reference, so the port must outlive this channel.
    serial::SerialPort& port_;
};

class SteadyClock : public Clock {
public:
    link::TimeMs Now() override {
        // The steady clock's epoch is arbitrary, so only differences between readings mean
        // anything.
        auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<link::TimeMs>(
            std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
};

}  // namespace testengine
