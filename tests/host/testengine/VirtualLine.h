#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "ScriptedChip.h"
#include "testengine/ByteChannel.h"

namespace testengine_test {

enum class Direction { ToChip, ToHost };
enum class FrameFault { Drop, Corrupt, Duplicate };

// Hits the nth frame (from 0, counted from when the rule was added) that
// travels in direction on channel.
struct FaultRule {
    Direction direction;
    uint8_t channel;
    int nth;
    FrameFault fault;
};

// A serial line between a session and a scripted chip, with a virtual
// clock: a read with nothing to deliver runs the chip's timers and jumps
// the clock ahead, up to the read's deadline. Faults hit whole frames.
class VirtualLine : public testengine::ByteChannel, public testengine::Clock {
public:
    explicit VirtualLine(ScriptedChip& chip) : chip_(chip) {}

    link::TimeMs Now() override { return now_; }
    bool Write(const uint8_t* data, size_t size) override;
    long Read(uint8_t* buffer, size_t max, uint32_t waitMs) override;

    void AddFault(FaultRule rule) { rules_.push_back({rule, 0}); }
    // Lets time pass with nobody reading: the chip's timers run, what it
    // sends waits for the host.
    void Advance(link::TimeMs ms);
    // Frames put on the line in direction on channel, before any fault.
    int FramesSent(Direction direction, uint8_t channel) const {
        return framesSent_[direction == Direction::ToChip ? 0 : 1][channel & 0x0F];
    }
    // Bytes the host reads before anything the chip sends.
    void InjectToHost(const std::vector<uint8_t>& bytes);

    bool connected = true;  // false: every byte is lost, both ways
    bool portFails = false;
    size_t bytesFromHost = 0;
    size_t reads = 0;
    int faultsApplied = 0;

private:
    struct ArmedRule {
        FaultRule rule;
        int seen;
    };
    void Carry(Direction direction, const std::vector<uint8_t>& bytes);
    void Arrive(Direction direction, const std::vector<uint8_t>& frame);
    void CollectFromChip();

    ScriptedChip& chip_;
    link::TimeMs now_ = 0;
    std::deque<uint8_t> toHost_;
    std::vector<ArmedRule> rules_;
    int framesSent_[2][16] = {};
};

}  // namespace testengine_test
