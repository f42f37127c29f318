// What a session puts on the line for its answers: sizes it already knows
// are not asked again, and acks ride on the next request or go out alone
// within 50 ms, also between calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ScriptedChip.h"
#include "VirtualLine.h"
#include "device/TestEngine.h"
#include "testengine/Session.h"
#include "testengine/SessionService.h"

namespace testengine_test {
namespace {

using testengine::Session;

constexpr uint32_t kTimeoutMs = 5000;
// kStoreRead sets three store bits and kStoreWrite sets one of them.
constexpr uint16_t kStoreRead = 7;
constexpr uint16_t kStoreWrite = 1;
constexpr uint16_t kKeyFlags = 0x0299;
constexpr uint16_t kKeyName = 0x0293;
const std::vector<uint16_t> kFlags = {0x1234, 0x0000, 0xABCD};

class LinkTrafficTest : public ::testing::Test {
protected:
    // Seeds the flags and name in the implementation store and the device address in the factory
    // store, then opens the session, so every test starts with a live link.
    void SetUp() override {
        chip.Put(link::kStoreImplementation, kKeyFlags, kFlags);
        chip.Put(link::kStoreImplementation, kKeyName, {0x0041, 0x0042});
        chip.Put(link::kStoreFactory, testengine::kKeyBdAddr, {0x00AB, 0xCDEF, 0x0012, 0x3456});
        // A 50 ms reboot instead of the default 300 keeps cold-reset cases short on the virtual
        // clock.
        chip.rebootMs = 50;
        ASSERT_EQ(session.Open(), TE_STATUS_OK);
    }

    // The chip's commands so far, one letter each: S size, R read,
    // W write, C clear, B device address, X cold reset.
    std::string ChipCommands() const {
        // Handle records every request before acting on it, so ignored ones appear too. A read is
        // told apart from the address read by its first payload word, the key.
        std::string letters;
        for (const link::Pdu& request : chip.requests) {
            if (request.varid == link::kVarPsSize) {
                letters += 'S';
            } else if (request.varid == link::kVarPs && request.type == link::kSetReq) {
                letters += 'W';
            } else if (request.varid == link::kVarPs) {
                letters += request.payload[0] == testengine::kKeyBdAddr ? 'B' : 'R';
            } else if (request.varid == link::kVarPsClrStores) {
                letters += 'C';
            } else if (request.varid == link::kVarColdReset) {
                letters += 'X';
            }
        }
        return letters;
    }

    // The size itself is dropped; the tests look only at the status and at the commands the call
    // caused.
    int32_t Size(uint16_t key, uint16_t stores = kStoreRead) {
        uint16_t size = 0;
        return session.KeySize(key, stores, &size);
    }

    std::vector<uint16_t> ReadFlags() {
        uint16_t words[16] = {};
        uint16_t length = 0;
        EXPECT_EQ(session.ReadKey(kKeyFlags, kStoreRead, 16, words, &length), TE_STATUS_OK);
        // The result is cut to the length the session reported, so unused buffer words never
        // compare.
        return std::vector<uint16_t>(words, words + length);
    }

    // Time passing between calls, with the session serviced as the
    // library's thread does it.
    void Idle(link::TimeMs ms) {
        const link::TimeMs end = line.Now() + ms;
        while (line.Now() < end) {
            // Each step is the smallest of Service's return value, the input poll period and the
            // time left, and at least 1 ms so a zero cannot stall the loop.
            const link::TimeMs due = session.Service();
            const link::TimeMs step = std::min<link::TimeMs>(
                {due, testengine::SessionService::kInputPollMs, end - line.Now()});
            line.Advance(std::max<link::TimeMs>(step, 1));
        }
        // A last Service at the end time handles whatever fell due on the final step.
        session.Service();
    }

    // Acks the host sent on their own, not carried on a request.
    int HostAckOnlyFrames() const { return line.FramesSent(Direction::ToChip, link::kChannelAck); }
    int ChipAnswerFrames() const {
        return line.FramesSent(Direction::ToHost, link::kChannelChipCommand);
    }

    // Members are built in declaration order, and line is built on chip and session on line, so
    // this order is needed.
    ScriptedChip chip;
    VirtualLine line{chip};
    Session session{line, line, kTimeoutMs, testengine::SessionLineTiming(9600, true)};
};

// Only "nothing" lets the read reuse the first size (SR). A second size of the same key is asked
// again, and its answer is what the read reuses (SSR). Every other chip command in between makes
// the read ask the size again, as the extra S before R shows.
TEST_F(LinkTrafficTest, ASizeJustAnsweredIsReusedOnceAndForgottenOnAnythingBetween) {
    const uint16_t one[] = {1};
    uint32_t lap;
    uint8_t uap;
    uint16_t nap;
    struct Case {
        const char* name;
        std::function<void()> between;  // after the size of the flags, before their read
        const char* commands;           // the chip's, the read included
    } cases[] = {
        {"nothing", [] {}, "SR"},
        {"a read of the same key", [&] { ReadFlags(); }, "SRSR"},
        {"the size of another key", [&] { Size(kKeyName); }, "SSSR"},
        {"the size of the same key again", [&] { Size(kKeyFlags); }, "SSR"},
        {"the size in other stores", [&] { Size(kKeyFlags, 1); }, "SSSR"},
        {"a write", [&] { session.WriteKey(0x01C2, kStoreWrite, 1, one); }, "SWSR"},
        {"a clear", [&] { session.ClearKey(0x01C2, kStoreWrite); }, "SCSR"},
        {"the device address", [&] { session.ReadBdAddr(&lap, &uap, &nap); }, "SBSR"},
        {"a cold reset", [&] { session.ColdReset(); }, "SXSR"},
        {"a failed size", [&] { Size(0x0777); }, "SSSR"},
        {"a call with bad arguments", [&] { session.KeySize(kKeyFlags, kStoreRead, nullptr); },
         "SSR"},
        {"a restart of the chip",
         [&] {
             chip.Restart(line.Now());
             line.Advance(1);
         },
         "SSR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing per case means ChipCommands shows only this case's traffic.
        chip.requests.clear();
        ASSERT_EQ(Size(kKeyFlags), TE_STATUS_OK);
        c.between();
        EXPECT_EQ(ReadFlags(), kFlags);
        EXPECT_EQ(ChipCommands(), c.commands);
    }
}

// The cached size of 3 is reused, yet a one-word buffer gets only words[0]; words[1] stays 0 and
// no second size goes out.
TEST_F(LinkTrafficTest, ReusedSizeStillBoundsTheCopy) {
    uint16_t size = 0;
    ASSERT_EQ(session.KeySize(kKeyFlags, kStoreRead, &size), TE_STATUS_OK);
    uint16_t words[2] = {};
    uint16_t length = 0;
    ASSERT_EQ(session.ReadKey(kKeyFlags, kStoreRead, 1, words, &length), TE_STATUS_OK);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0);
    EXPECT_EQ(ChipCommands(), "SR");
}

// ReadFlags leaves its read's answer as the one frame still unacknowledged. With no gap, or
// kAckDelayMs minus 5, the ack rides on the next size request and no ack-only frame goes out. With
// a 50 ms gap the ack has already gone alone, one frame, and the chip holds nothing.
TEST_F(LinkTrafficTest, AnAnswersAckRidesOnARequestWithinTheDelayOrGoesAloneWithin50Ms) {
    struct Case {
        const char* name;
        link::TimeMs gapMs;  // before the next call
        int ackOnlyFrames;
    } cases[] = {{"next call at once", 0, 0},
                 {"next call within the delay", testengine::kAckDelayMs - 5, 0},
                 {"next call after 50 ms", 50, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = HostAckOnlyFrames();
        ReadFlags();  // its size's ack rides on its read
        EXPECT_EQ(chip.Unacknowledged(), 1u);
        Idle(c.gapMs);
        EXPECT_EQ(HostAckOnlyFrames() - before, c.ackOnlyFrames);
        EXPECT_EQ(chip.Unacknowledged(), c.ackOnlyFrames == 0 ? 1u : 0u);
        EXPECT_EQ(Size(kKeyName), TE_STATUS_OK);
        EXPECT_EQ(HostAckOnlyFrames() - before, c.ackOnlyFrames);
        // Lets the last size's owed ack go out, so the next case starts with nothing owed.
        Idle(50);
    }
}

TEST_F(LinkTrafficTest, AnIdleSessionMakesTheChipResendNothing) {
    ReadFlags();
    const int answers = ChipAnswerFrames();
    // Ten idle seconds bring no repeated answer and exactly one ack-only frame, so the chip never
    // had reason to resend.
    Idle(10000);
    EXPECT_EQ(ChipAnswerFrames(), answers);
    EXPECT_EQ(HostAckOnlyFrames(), 1);
    EXPECT_EQ(chip.Unacknowledged(), 0u);
}

TEST_F(LinkTrafficTest, AnAckLostBetweenCallsIsSentAgainForTheChipsResend) {
    // One ack-only frame toward the chip is dropped, as faultsApplied confirms.
    line.AddFault({Direction::ToChip, link::kChannelAck, 0, FrameFault::Drop});
    ReadFlags();
    const int answers = ChipAnswerFrames();
    Idle(1000);
    EXPECT_EQ(line.faultsApplied, 1);
    EXPECT_EQ(ChipAnswerFrames(), answers + 1);  // one resend, then quiet
    EXPECT_EQ(chip.Unacknowledged(), 0u);
    EXPECT_EQ(ReadFlags(), kFlags);
}

TEST_F(LinkTrafficTest, SendOwedAckAcknowledgesAtOnce) {
    ReadFlags();
    // Flushes the owed ack without waiting for the delay or a next request.
    session.SendOwedAck();
    EXPECT_EQ(HostAckOnlyFrames(), 1);
    EXPECT_EQ(chip.Unacknowledged(), 0u);
}

}  // namespace
}  // namespace testengine_test
