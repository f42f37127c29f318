/*
 * Checks that AirDamage flips at most one bit in any byte, at roughly the given chance, counts
 * each flip in Damaged(), and repeats the same damage for the same seed. A different seed gives
 * different damage, and a zero chance changes nothing.
 */
#include "adapter/AirDamage.h"

#include <gtest/gtest.h>

#include <bitset>

namespace adapter {
namespace {

std::vector<uint8_t> Block() {
    std::vector<uint8_t> bytes(4000);
    // i * 7 wraps modulo 256, so the block holds a varied pattern rather than one repeated byte.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

TEST(AirDamageTest, FlipsOneBitOfAboutTheChanceOfBytesAndASeedRepeatsIt) {
    const std::vector<uint8_t> sent = Block();
    std::vector<uint8_t> first = sent;
    AirDamage damage(0.05, 7);
    damage.Pass(first);
    size_t changed = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        const size_t bits = std::bitset<8>(sent[i] ^ first[i]).count();
        EXPECT_LE(bits, 1u) << "byte " << i;
        changed += bits;
    }
    EXPECT_EQ(changed, damage.Damaged());
    // At a chance of 0.05 over 4000 bytes about 200 flips are expected, and the 100 to 300 bounds
    // leave room for randomness.
    EXPECT_GT(changed, 100u);
    EXPECT_LT(changed, 300u);

    std::vector<uint8_t> again = sent;
    AirDamage same(0.05, 7);
    same.Pass(again);
    EXPECT_EQ(again, first);
    std::vector<uint8_t> other = sent;
    AirDamage otherSeed(0.05, 8);
    otherSeed.Pass(other);
    EXPECT_NE(other, first);

    std::vector<uint8_t> clean = sent;
    AirDamage none(0, 7);
    none.Pass(clean);
    EXPECT_EQ(clean, sent);
}

}  // namespace
}  // namespace adapter
