/*
 * Checks that FaultLine damages whole frames at the rates it is given and passes unframed bytes
 * through untouched. Test traffic is five noise bytes followed by encoded frames, fed in chunks of
 * varying size so that frames are split across calls to Pass. The output is compared byte for byte
 * with the input, or decoded back into packets with link::FrameDecoder. The first test sets one
 * rate at a time to 1. The second checks measured rates over 4000 frames, and that a seed gives
 * the same run whatever the chunk size.
 */
#include "adapter/FaultLine.h"

#include <gtest/gtest.h>

#include "link/Frame.h"

namespace adapter {
namespace {

using Bytes = std::vector<uint8_t>;

// Each frame carries a 20-byte payload, so every encoded frame has the same length. The corruption
// test depends on this to find where each frame lies.
Bytes Frame(uint8_t fill) {
    link::Packet packet;
    packet.channel = link::kChannelChipCommand;
    packet.reliable = true;
    packet.payload.assign(20, fill);
    return link::EncodeFrame(packet);
}

// Noise, then frames, each cut across chunk boundaries.
Bytes Traffic(size_t frames) {
    Bytes bytes{'n', 'o', 'i', 's', 'e'};
    for (size_t i = 0; i < frames; ++i) {
        const Bytes frame = Frame(static_cast<uint8_t>(i));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

Bytes PassInChunks(FaultLine& line, const Bytes& bytes, size_t chunk) {
    Bytes out;
    for (size_t i = 0; i < bytes.size(); i += chunk) {
        // std::min shortens the last chunk. For example, 5 noise bytes plus 3 frames fed in sevens
        // leave a tail shorter than 7, and this keeps the read inside the buffer.
        const Bytes part = line.Pass(bytes.data() + i, std::min(chunk, bytes.size() - i));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::vector<link::Packet> Decode(const Bytes& bytes) {
    link::FrameDecoder decoder;
    std::vector<link::Packet> packets;
    decoder.Feed(bytes.data(), bytes.size(), packets);
    return packets;
}

TEST(FaultLineTest, EachFaultHitsWholeFramesAndLeavesNoiseAlone) {
    const Bytes traffic = Traffic(3);
    const size_t frameBytes = Frame(0).size();
    {
        FaultLine clean(FaultRates{}, 1);
        EXPECT_EQ(PassInChunks(clean, traffic, 7), traffic);
    }
    {
        FaultLine dropping(FaultRates{1, 0, 0}, 1);
        // Only the five noise bytes come out: dropping applies to framed bytes, and noise is not
        // framed.
        EXPECT_EQ(PassInChunks(dropping, traffic, 7), (Bytes{'n', 'o', 'i', 's', 'e'}));
        EXPECT_EQ(dropping.Counts().dropped, 3u);
    }
    {
        FaultLine duplicating(FaultRates{0, 0, 1}, 1);
        const std::vector<link::Packet> packets = Decode(PassInChunks(duplicating, traffic, 5));
        // Three frames, each sent twice, decode as six packets, and each copy sits right after its
        // original.
        ASSERT_EQ(packets.size(), 6u);
        EXPECT_EQ(packets[0].payload, packets[1].payload);
        EXPECT_EQ(packets[4].payload, packets[5].payload);
    }
    {
        FaultLine corrupting(FaultRates{0, 1, 0}, 1);
        const Bytes out = PassInChunks(corrupting, traffic, 3);
        ASSERT_EQ(out.size(), traffic.size());
        for (size_t f = 0; f < 3; ++f) {
            size_t bitsFlipped = 0;
            // Frame f starts after the five noise bytes, at 5 + f * frameBytes. XOR against the
            // input counts the bits changed inside that frame alone.
            for (size_t i = 5 + f * frameBytes; i < 5 + (f + 1) * frameBytes; ++i) {
                bitsFlipped += __builtin_popcount(out[i] ^ traffic[i]);
            }
            EXPECT_EQ(bitsFlipped, 1u) << "frame " << f;
        }
        // One flipped bit per frame is enough for the decoder to reject all three frames.
        EXPECT_TRUE(Decode(out).empty());
    }
}

TEST(FaultLineTest, RatesHoldAndASeedRepeatsTheRun) {
    const FaultRates rates{0.1, 0.05, 0.2};
    const Bytes traffic = Traffic(4000);
    FaultLine first(rates, 42);
    FaultLine second(rates, 42);
    FaultLine other(rates, 43);
    const Bytes out = PassInChunks(first, traffic, 64);
    // Chunks of 1000 give the same output as chunks of 64, so the fault choices depend on the
    // frames and the seed, not on where the chunks break.
    EXPECT_EQ(PassInChunks(second, traffic, 1000), out);
    EXPECT_NE(PassInChunks(other, traffic, 64), out);
    const FaultCounts& counts = first.Counts();
    EXPECT_EQ(counts.frames, 4000u);
    // 4000 frames keep the sampling spread well inside these tolerances, for example 0.1 plus or
    // minus 0.02 for drops.
    EXPECT_NEAR(counts.dropped / 4000.0, 0.1, 0.02);
    EXPECT_NEAR(counts.corrupted / 4000.0, 0.05, 0.015);
    EXPECT_NEAR(counts.duplicated / 4000.0, 0.2, 0.025);
}

}  // namespace
}  // namespace adapter
