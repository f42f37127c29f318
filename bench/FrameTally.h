// Counts the frames that cross the line in one direction: pure
// acknowledgements, and reliable packets sent again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/Frame.h"

namespace bench {

struct FrameCounts {
    uint64_t ackOnly = 0;
    uint64_t retransmissions = 0;
};

class FrameTally {
public:
    // The number of reliable packets those bytes completed.
    size_t Feed(const uint8_t* data, size_t size);
    FrameCounts Counts() const { return counts_; }

private:
    link::FrameDecoder decoder_;
    // The sender numbers new reliable packets 0, 1, ... 7, 0; any other seq
    // is one it sent before.
    uint8_t nextNewSeq_ = 0;
    FrameCounts counts_;
};

}  // namespace bench
