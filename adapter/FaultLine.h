#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace adapter {

// Chances per frame; at most one fault hits a frame, so they add up to 1 at most.
struct FaultRates {
    double drop = 0;
    double corrupt = 0;
    double duplicate = 0;
    bool Any() const { return drop > 0 || corrupt > 0 || duplicate > 0; }
};

struct FaultCounts {
    size_t frames = 0;
    size_t dropped = 0;
    size_t corrupted = 0;
    size_t duplicated = 0;
};

// A noisy line for framed traffic: whole frames (0xC0 ... 0xC0) are dropped,
// corrupted (one bit flipped inside) or sent twice, chosen by a seeded
// generator so that a run can be repeated. Bytes outside frames pass as
// they are. A frame is held until its closing 0xC0 arrives.
class FaultLine {
public:
    FaultLine(const FaultRates& rates, uint64_t seed);

    // Bytes that leave the line, in order.
    std::vector<uint8_t> Pass(const uint8_t* data, size_t size);
    const FaultCounts& Counts() const { return counts_; }

private:
    void FinishFrame(std::vector<uint8_t>& out);
    double Chance();

    FaultRates rates_;
    std::mt19937_64 random_;
    std::vector<uint8_t> frame_;  // from its opening 0xC0, while inside one
    FaultCounts counts_;
};

}  // namespace adapter
