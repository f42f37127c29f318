// The serial line between the library and the adapter, played by a second
// pseudo-terminal in between. It counts the bytes each way and sends the
// library's bytes at the line's rate, as a cable would; the adapter paces
// its own output.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "bench/FrameTally.h"

namespace bench {

// The line both benchmarks pace: 9600 bit/s, 8E1 (start, 8 data, parity,
// stop).
constexpr uint32_t kBitRate = 9600;
constexpr uint32_t kBitsPerByte = 11;

// The time that many bytes need on that line.
inline double WireMs(uint64_t bytes) {
    return 1000.0 * static_cast<double>(bytes) * kBitsPerByte / kBitRate;
}

struct ByteCounts {
    uint64_t toAdapter = 0;
    uint64_t fromAdapter = 0;
    // Frames of both directions.
    uint64_t ackOnly = 0;
    uint64_t retransmissions = 0;
};

// When bytes crossed since a mark: the first each way and the last of all.
struct LineMarks {
    using Clock = std::chrono::steady_clock;
    Clock::time_point firstToAdapter{};
    Clock::time_point firstFromAdapter{};
    Clock::time_point last{};
};

// The library's round trips, each a reliable request and the reliable
// answer after it: how long answers took beyond their own bytes' wire time
// (what a bridge held them, the adapter's own time), and how long the
// library took from an answer to its next bytes. Microseconds, summed.
struct RoundTrips {
    uint64_t answers = 0;
    uint64_t heldUs = 0;
    uint64_t turnaroundUs = 0;
};

class LineProxy {
public:
    // bitsPerSecond and bitsPerByte give the pacing of the library's bytes.
    LineProxy(uint32_t bitsPerSecond, uint32_t bitsPerByte);
    ~LineProxy();
    LineProxy(const LineProxy&) = delete;
    LineProxy& operator=(const LineProxy&) = delete;

    // Opens the adapter's terminal and a new one for the library, and starts
    // forwarding. False with the reason in *error.
    bool Start(const std::string& adapterPort, std::string* error);
    // The terminal that the library opens.
    const std::string& Path() const { return path_; }
    ByteCounts Counts() const;
    RoundTrips RoundTripsSoFar() const;
    // Waits until every byte the library wrote has gone on to the adapter.
    void Drain();
    // Forgets the marks: Marks() then tells of what crosses from now on.
    void Mark();
    LineMarks Marks() const;

private:
    using Clock = std::chrono::steady_clock;
    void Run();
    void Forward(Clock::time_point now);
    void FromLibrary(const uint8_t* data, size_t size, Clock::time_point now);
    void FromAdapter(const uint8_t* data, size_t size, Clock::time_point now);

    std::chrono::nanoseconds byteTime_;
    int master_ = -1;   // our terminal, the library's side
    int slave_ = -1;    // held open so the terminal survives the library's closes
    int adapter_ = -1;  // the adapter's terminal
    int wakePipe_[2] = {-1, -1};
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> toAdapter_{0};
    std::atomic<uint64_t> fromAdapter_{0};
    mutable std::mutex mutex_;
    std::deque<std::pair<Clock::time_point, uint8_t>> pending_;  // due time, byte
    FrameTally toAdapterFrames_;
    FrameTally fromAdapterFrames_;
    Clock::time_point lineFree_{};
    LineMarks marks_;  // under mutex_
    // Round trips, under mutex_: a request is out from requestEnd_ (when its
    // last byte is due on the line) until a reliable frame comes back.
    RoundTrips roundTrips_;
    bool requestOut_ = false;
    Clock::time_point requestEnd_{};
    uint64_t answerBytes_ = 0;  // from the adapter since its last reliable frame
    bool answered_ = false;     // an answer came and the library has not sent since
    Clock::time_point answeredAt_{};
    std::thread thread_;
};

}  // namespace bench
