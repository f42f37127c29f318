#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace serial {

// The character format: the chip's link is 8E1; an adapter's data mode
// (where the pre-open command goes) listens at 8N1.
// An adapter's RS-232 side may use any of the three, with 1 or 2 stop bits.
enum class Parity { Even, None, Odd };

// A serial port in raw mode: 8 data bits, even parity (or none), 1 stop bit,
// no flow control. The name is a COM port name on Windows ("COM3"), a device
// path elsewhere ("/dev/ttyUSB0").
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens and configures the port at baud bit/s and discards stale input;
    // bytes written before the open still go out. False when the name is not a serial port,
    // the port cannot be opened or the rate is not supported.
    bool Open(const std::string& name, uint32_t baud, Parity parity = Parity::Even);
    bool IsOpen() const;
    // Writes every byte; false when the port failed.
    bool Write(const uint8_t* data, size_t size);
    // Waits up to timeoutMs for bytes. Returns how many were read (0 when
    // the time passed with none), or -1 when the port failed.
    long Read(uint8_t* buffer, size_t max, uint32_t timeoutMs);
    // Waits up to waitMs until what was written has left the driver's
    // queue (a UART's FIFO may still hold a few bytes). False when it has
    // not by then or the port is not open.
    bool Drain(uint32_t waitMs);
    // Another rate and character format on the open port. Unlike Open it
    // keeps what has come in: the peer may have answered already.
    bool SetFormat(uint32_t baud, Parity parity, unsigned stopBits = 1);
    void Close();

private:
#ifdef _WIN32
    void* handle_ = nullptr;
    uint32_t readTimeoutMs_ = UINT32_MAX;  // the COMMTIMEOUTS currently set
#else
    int fd_ = -1;
#endif
};

}  // namespace serial
