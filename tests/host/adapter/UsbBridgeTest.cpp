/*
 * Tests UsbBridge, which holds outgoing bytes until either a latency timer expires or a full
 * packet of kUsbBridge::kPacketBytes is queued. Put adds bytes at a time in microseconds, NextDue
 * gives the moment Take will release something (kNoTimeUs when nothing is held), and Take returns
 * whatever is due at the given time.
 */
#include "adapter/UsbBridge.h"

#include <gtest/gtest.h>

#include <vector>

namespace adapter {
namespace {

std::vector<uint8_t> Bytes(size_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

TEST(UsbBridgeTest, HoldsAShortAnswerUntilTheLatencyTimerRunsOut) {
    UsbBridge bridge(16000);
    EXPECT_EQ(bridge.NextDue(), kNoTimeUs);
    const std::vector<uint8_t> first = Bytes(3);
    bridge.Put(first.data(), first.size(), 1000);
    // Bytes that come later ride with the first, on its timer.
    const std::vector<uint8_t> more = Bytes(2, 3);
    bridge.Put(more.data(), more.size(), 9000);
    // The timer runs from the first held byte: 1000 + 16000 = 17000. The later Put at 9000 does
    // not restart it.
    EXPECT_EQ(bridge.NextDue(), 17000u);
    EXPECT_TRUE(bridge.Take(16999).empty());
    EXPECT_EQ(bridge.Take(17000), Bytes(5));
    EXPECT_EQ(bridge.NextDue(), kNoTimeUs);
    EXPECT_TRUE(bridge.Take(40000).empty());
    // An idle bridge starts the timer afresh with the next byte.
    bridge.Put(first.data(), 1, 50000);
    // Once the bridge is empty, the next byte starts a fresh timer: 50000 + 16000 = 66000.
    EXPECT_EQ(bridge.NextDue(), 66000u);
}

TEST(UsbBridgeTest, SendsAFullPacketAtOnceAndTimesTheRestFromIt) {
    UsbBridge bridge(16000);
    const std::vector<uint8_t> bytes = Bytes(UsbBridge::kPacketBytes + 10);
    bridge.Put(bytes.data(), bytes.size(), 0);
    EXPECT_EQ(bridge.NextDue(), 0u);
    // A full packet goes out as soon as it is taken. The 10 bytes left over are timed from that
    // Take, 5000 + 16000 = 21000, not from their Put at 0.
    EXPECT_EQ(bridge.Take(5000), Bytes(UsbBridge::kPacketBytes));
    EXPECT_EQ(bridge.Held(), 10u);
    EXPECT_EQ(bridge.NextDue(), 21000u);
    EXPECT_TRUE(bridge.Take(20999).empty());
    EXPECT_EQ(bridge.Take(21000), Bytes(10, UsbBridge::kPacketBytes));
}

TEST(UsbBridgeTest, WithoutLatencyEveryByteGoesOnAtOnce) {
    // A latency of 0 makes bytes due at the moment they are put.
    UsbBridge bridge(0);
    const std::vector<uint8_t> bytes = Bytes(4);
    bridge.Put(bytes.data(), bytes.size(), 7000);
    EXPECT_EQ(bridge.NextDue(), 7000u);
    EXPECT_EQ(bridge.Take(7000), bytes);
}

}  // namespace
}  // namespace adapter
