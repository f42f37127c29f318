/*
 * ProofCore proves an adapter link in simulated milliseconds. It gives each port bytes to send,
 * takes what arrives at either port, and finishes with a ProofResult holding how the proof ended,
 * the bytes counted, the connect and total times, and a message. Prove drives it in this order
 * each turn: take outgoing bytes, pass them through the case's Air once connected, advance the
 * clock, and call TimePassed when the deadline is reached. The golden probes until the unit
 * answers, then a RandomBlock is exchanged and compared.
 */
#include "station/ProofCore.h"

#include <gtest/gtest.h>

#include <functional>

namespace station {
namespace {

using Bytes = std::vector<uint8_t>;

// The two ports run different lines; messages name the unit's line, as in "115200 8E1".
const DataLine kUnitLine{115200, 'E', 1};
const DataLine kGoldenLine{9600, 'N', 1};

// A proof in simulated time over an air that the case shapes: what the
// golden writes reaches the unit's port through toUnit, and the other way
// through fromUnit; connected from connectAt on (nothing crosses before).
struct Air {
    int64_t connectAt = 1000;
    // Both directions pass bytes unchanged by default; cases that give nullptr get these
    // identities back before Prove runs.
    std::function<Bytes(Bytes)> toUnit = [](Bytes b) { return b; };
    std::function<Bytes(Bytes)> fromUnit = [](Bytes b) { return b; };
};

// The clock starts at 5000 so the test checks that results are measured from the proof's start,
// for example connectMs near 1000 and not 6000.
ProofResult Prove(const Air& air, size_t blockSize = 64, int64_t* probes = nullptr) {
    ProofPlan plan{kUnitLine, kGoldenLine, RandomBlock(blockSize, 9)};
    int64_t now = 5000;
    const int64_t start = now;
    ProofCore core(plan, now);
    int64_t sent = 0;
    // The turn cap keeps a core that never finishes from hanging the test; the EXPECT below then
    // reports it.
    for (int turns = 0; !core.Result() && turns < 100000; ++turns) {
        const Bytes fromGolden = core.TakeToSend(ProofPort::Golden);
        const Bytes fromUnitHost = core.TakeToSend(ProofPort::Unit);
        // Counts turns in which the golden had something to send; with no connection only probes
        // go out, so this is the probe count.
        sent += !fromGolden.empty();
        // Before connectAt, taken bytes are simply dropped, as on a link that is not yet up.
        if (now - start >= air.connectAt) {
            const Bytes atUnit = air.toUnit(fromGolden);
            const Bytes atGolden = air.fromUnit(fromUnitHost);
            core.Received(ProofPort::Unit, atUnit.data(), atUnit.size(), now);
            core.Received(ProofPort::Golden, atGolden.data(), atGolden.size(), now);
        }
        // The clock jumps toward the next deadline, but by at least 1 ms and at most 50 ms; for
        // example at 5000 with the deadline at 5200 it moves to 5050.
        now = std::max(now + 1, std::min(core.NextDeadline(), now + 50));
        if (now >= core.NextDeadline()) core.TimePassed(now);
    }
    EXPECT_TRUE(core.Result());
    if (probes != nullptr) *probes = sent;
    // A default result is returned on timeout so that the callers' checks still run and fail
    // visibly.
    return core.Result().value_or(ProofResult{});
}

TEST(ProofCoreTest, ABlockThatCrossesBothWaysIntactProvesTheUnit) {
    const ProofResult result = Prove(Air{});
    EXPECT_TRUE(result.Proven()) << result.Message();
    EXPECT_EQ(result.Message(), "");
    // Twice the 64-byte block.
    EXPECT_EQ(result.bytes, 128u);
    EXPECT_GE(result.connectMs, 1000);
    // A connection is seen at the first probe after 1000 ms, so connectMs lies within one probe
    // interval of it.
    EXPECT_LT(result.connectMs, 1000 + kProbeIntervalMs);
    EXPECT_GE(result.ms, result.connectMs + kSettleQuietMs);
}

TEST(ProofCoreTest, EachFaultIsNamedAsTheRecordSaysIt) {
    auto flipByte = [](size_t index) {
        return [index](Bytes b) {
            // Only the block is long enough; probes pass untouched.
            if (b.size() > index) b[index] ^= 0x01;
            return b;
        };
    };
    // Each case gives the message and byte count the result must carry; the position in a message
    // is 1-based, so flipByte(36) is reported as byte 37, and Air{20000} connects after the 10 s
    // limit.
    const struct {
        const char* what;
        Air air;
        std::string message;
        size_t bytes;
    } cases[] = {
        {"no connection", Air{20000}, "no connection over the air within 10 s", 0},
        {"a byte damaged on its way to the unit", Air{1000, flipByte(36)},
         "the unit's data differs from byte 37", 64},
        {"a byte damaged on its way from the unit", Air{1000, nullptr, flipByte(0)},
         "the unit's data differs from byte 1", 128},
        {"the unit's UART gives nothing out",
         Air{1000, [](Bytes b) { return b.size() > 8 ? Bytes{} : b; }},
         "the unit sends nothing at 115200 8E1", 64},
        {"the unit takes nothing in",
         Air{1000, nullptr, [](Bytes b) { return b.size() > 8 ? Bytes{} : b; }},
         "the unit sends nothing at 115200 8E1", 64},
        {"the block cut short",
         Air{1000, [](Bytes b) { return b.size() > 8 ? Bytes(b.begin(), b.begin() + 40) : b; }},
         "the unit's data differs from byte 41", 40 + 64},
        {"a byte too many",
         Air{1000, nullptr,
             [](Bytes b) {
                 if (b.size() > 8) b.push_back(0);
                 return b;
             }},
         "the unit's data differs from byte 65", 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Air air = c.air;
        // Calling an empty std::function throws, so cases that gave nullptr are restored to
        // identity here.
        if (!air.toUnit) air.toUnit = [](Bytes b) { return b; };
        if (!air.fromUnit) air.fromUnit = [](Bytes b) { return b; };
        const ProofResult result = Prove(air);
        EXPECT_FALSE(result.Proven());
        EXPECT_EQ(result.Message(), c.message);
        EXPECT_EQ(result.bytes, c.bytes);
    }
}

TEST(ProofCoreTest, ProbesUntilTheLimitAndNoLonger) {
    int64_t probes = 0;
    // The air never connects, so the proof runs to its 10 s limit.
    const ProofResult result = Prove(Air{INT64_MAX / 2}, 64, &probes);
    EXPECT_EQ(result.end, ProofEnd::NoConnection);
    EXPECT_EQ(result.ms, 10000);
    EXPECT_EQ(result.connectMs, 0);
    // One probe each kProbeIntervalMs over the 10000 ms limit.
    EXPECT_EQ(probes, 10000 / kProbeIntervalMs);
}

TEST(ProofCoreTest, LinesAndBlocks) {
    EXPECT_EQ(kUnitLine.Text(), "115200 8E1");
    EXPECT_EQ((DataLine{1200, 'O', 2}).Text(), "1200 8O2");
    // Start bit, 8 data bits, a parity bit and a stop bit: 11.
    EXPECT_EQ(kUnitLine.BitsPerByte(), 11u);
    // At 9600 8N1 each byte takes 10 bits, so 96 bytes are 960 bits, that is 100 ms.
    EXPECT_EQ(kGoldenLine.WireMs(96), 100);
    // The block depends only on its length and seed.
    EXPECT_EQ(RandomBlock(256, 3), RandomBlock(256, 3));
    EXPECT_NE(RandomBlock(256, 3), RandomBlock(256, 4));
    ProofResult slow;
    slow.end = ProofEnd::NoConnection;
    slow.connectLimitMs = 2500;
    // The limit is printed in seconds with a decimal: 2500 ms reads "2.5 s".
    EXPECT_EQ(slow.Message(), "no connection over the air within 2.5 s");
}

}  // namespace
}  // namespace station
