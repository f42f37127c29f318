#include "adapter/Pacer.h"

#include <gtest/gtest.h>

namespace adapter {
namespace {

TEST(PacerTest, ReleasesBytesAtTheLineRateOfEachFormat) {
    Pacer pacer(kLineBitRate, kLinkModeBitsPerByte);
    EXPECT_EQ(pacer.ByteTimeNs(), 1145833u);  // 11 bits at 9600 bit/s
    pacer.Idle(1000);
    EXPECT_EQ(pacer.Due(1000, 100), 0u);
    EXPECT_EQ(pacer.NextDue(), 1000u + 1146u);
    EXPECT_EQ(pacer.Due(1000 + 1146, 100), 1u);
    // A second later: 872 bytes have crossed, never more than are pending.
    EXPECT_EQ(pacer.Due(1001000, 10000), 872u);
    EXPECT_EQ(pacer.Due(1001000, 5), 5u);
    pacer.Sent(5);
    EXPECT_EQ(pacer.Due(1001000, 10000), 867u);

    pacer.SetFormat(kLineBitRate, kDataModeBitsPerByte);
    pacer.Idle(5000000);
    EXPECT_EQ(pacer.Due(6000001, 10000), 960u);
}

TEST(PacerTest, AnIdleLineEarnsNoBurst) {
    Pacer pacer(kLineBitRate, kDataModeBitsPerByte);
    pacer.Idle(0);
    pacer.Sent(1);
    // Nothing queued for a second: the next byte still takes a byte time.
    pacer.Idle(1000000);
    EXPECT_EQ(pacer.Due(1000000, 10), 0u);
    EXPECT_EQ(pacer.Due(1001042, 10), 1u);
}

}  // namespace
}  // namespace adapter
