/*
 * Exercises testengine::Session against a ScriptedChip reached through a VirtualLine whose clock
 * is virtual, so time-outs, retries and recovery delays are measured in simulated milliseconds
 * rather than wall time. The fixture seeds the chip with two keys, and each test opens the session
 * before calling its key read, size, write and clear, address read and reset operations.
 * Parameterised suites cross every operation with each frame fault that can meet its traffic, and
 * run a read against each tampered chip answer. They check status codes, what the chip holds
 * afterwards, and that caller buffers stay untouched on failure. Other tests cover a lost line,
 * peer restarts, port failure and argument checks that must send nothing.
 */
#include "testengine/Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ScriptedChip.h"
#include "VirtualLine.h"
#include "device/TestEngine.h"

namespace testengine_test {
namespace {

using testengine::Session;

// Passed to every Session built here; failing tests bound their virtual duration between this and
// this plus 300 ms.
constexpr uint32_t kTimeoutMs = 5000;
// Store arguments handed to the session; the tests expect a write with kStoreWrite to land in the
// chip's link::kStoreImplementation.
constexpr uint16_t kStoreRead = 7;
constexpr uint16_t kStoreWrite = 1;
constexpr uint16_t kKeyFlags = 0x0299;
constexpr uint16_t kKeyUartConfig = 0x01C2;
// Fill word for caller buffers and length outputs: any word still equal to it after a call shows
// the session never wrote there.
constexpr uint16_t kGuard = 0xEEEE;

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three words under kKeyFlags and four factory-store words under kKeyBdAddr; many tests
        // rely on these sizes, 3 and 4.
        chip.Put(link::kStoreImplementation, kKeyFlags, {0x1234, 0x0000, 0xABCD});
        chip.Put(link::kStoreFactory, testengine::kKeyBdAddr, {0x00AB, 0xCDEF, 0x0012, 0x3456});
    }
    void OpenSession() {
        // Checks both ends: the session's status and the chip's own view that the link is
        // established.
        ASSERT_EQ(session.Open(), TE_STATUS_OK);
        ASSERT_TRUE(chip.LinkUp());
    }
    // Virtual time an action takes.
    link::TimeMs Elapsed(const std::function<void()>& action) {
        // Valid only because the virtual clock moves solely while the session reads or the line
        // advances, so the difference is the simulated time the action consumed.
        link::TimeMs start = line.Now();
        action();
        return line.Now() - start;
    }
    uint16_t SizeOfFlags() {
        uint16_t size = 0;
        // EXPECT rather than ASSERT so a failure still returns 0 and the calling test goes on;
        // tests use a result of 3 as proof the session still works.
        EXPECT_EQ(session.KeySize(kKeyFlags, kStoreRead, &size), TE_STATUS_OK);
        return size;
    }

    // Declaration order matters: the line holds a reference to the chip, and the session takes the
    // line as both byte channel and clock.
    ScriptedChip chip;
    VirtualLine line{chip};
    Session session{line, line, kTimeoutMs};
};

TEST_F(SessionTest, OpenBringsTheLinkUpPastNoise) {
    // The adapter may answer the pre-open command with OK before the link.
    line.InjectToHost({'O', 'K', '\r', '\n', 0x00});
    // The injected bytes reach the host before anything the chip sends; Open must skip them and
    // still finish well under the time-out.
    EXPECT_LT(Elapsed([&] { OpenSession(); }), 600u);
}

TEST_F(SessionTest, OpenSurvivesLostLinkEstablishmentMessages) {
    // Drops each of the first three link-establishment frames in each direction, one case at a
    // time.
    for (Direction direction : {Direction::ToChip, Direction::ToHost}) {
        for (int nth = 0; nth < 3; ++nth) {
            SCOPED_TRACE(std::to_string(static_cast<int>(direction)) + "/" + std::to_string(nth));
            // A fresh chip, line and session per case, so no earlier rule, frame count or clock
            // value carries over.
            ScriptedChip freshChip;
            VirtualLine freshLine{freshChip};
            freshLine.AddFault({direction, link::kChannelLinkEstablishment, nth, FrameFault::Drop});
            Session fresh{freshLine, freshLine, kTimeoutMs};
            EXPECT_EQ(fresh.Open(), TE_STATUS_OK);
            // The fresh line starts at time 0, so Now() is the whole duration of Open.
            EXPECT_LT(freshLine.Now(), 1500u);
        }
    }
}

TEST_F(SessionTest, OpenTimesOutWithoutChip) {
    // With the line disconnected every byte is lost both ways, so Open can only give up after the
    // full time-out, and must do so within 300 ms of it.
    line.connected = false;
    link::TimeMs took = Elapsed([&] { EXPECT_EQ(session.Open(), TE_STATUS_TIMEOUT); });
    EXPECT_GE(took, kTimeoutMs);
    EXPECT_LT(took, kTimeoutMs + 300);
}

// One operation of the library, run against the fixture's chip and checked
// against what the chip holds afterwards.
struct OperationCase {
    const char* name;
    // Receives the chip as well, so it can check the chip's stored state, not just the status
    // returned.
    std::function<void(Session&, ScriptedChip&)> runAndCheck;
};

// Each case relies only on the data seeded in SetUp, so it can run after any fault.
const OperationCase kOperations[] = {
    {"psRead",
     [](Session& session, ScriptedChip&) {
         uint16_t words[20] = {};
         uint16_t length = 0;
         // A 20-word array for a 3-word value: length must come back as 3, not the array size.
         ASSERT_EQ(session.ReadKey(kKeyFlags, kStoreRead, 20, words, &length), TE_STATUS_OK);
         EXPECT_EQ(length, 3);
         EXPECT_EQ(std::vector<uint16_t>(words, words + 3),
                   (std::vector<uint16_t>{0x1234, 0x0000, 0xABCD}));
     }},
    {"psSize",
     [](Session& session, ScriptedChip&) {
         uint16_t size = 0;
         ASSERT_EQ(session.KeySize(kKeyFlags, kStoreRead, &size), TE_STATUS_OK);
         EXPECT_EQ(size, 3);
     }},
    {"psWrite",
     [](Session& session, ScriptedChip& chip) {
         const uint16_t value[] = {0x0880, 0xC0DB};
         ASSERT_EQ(session.WriteKey(kKeyUartConfig, kStoreWrite, 2, value), TE_STATUS_OK);
         // Written through kStoreWrite, checked in the implementation store.
         EXPECT_EQ(chip.Get(link::kStoreImplementation, kKeyUartConfig),
                   (std::vector<uint16_t>{0x0880, 0xC0DB}));
     }},
    {"psClear",
     [](Session& session, ScriptedChip& chip) {
         ASSERT_EQ(session.ClearKey(kKeyFlags, kStoreWrite), TE_STATUS_OK);
         EXPECT_FALSE(chip.Has(link::kStoreImplementation, kKeyFlags));
     }},
    {"psReadBdAddr",
     [](Session& session, ScriptedChip&) {
         uint32_t lap = 0;
         uint8_t uap = 0;
         uint16_t nap = 0;
         ASSERT_EQ(session.ReadBdAddr(&lap, &uap, &nap), TE_STATUS_OK);
         // The factory words 0x00AB, 0xCDEF, 0x0012, 0x3456 split as lap 0xABCDEF from the first
         // two, uap 0x12 from the third and nap 0x3456 from the fourth.
         EXPECT_EQ(lap, 0xABCDEFu);
         EXPECT_EQ(uap, 0x12);
         EXPECT_EQ(nap, 0x3456);
     }},
    {"bccmdSetColdReset",
     [](Session& session, ScriptedChip& chip) {
         ASSERT_EQ(session.ColdReset(), TE_STATUS_OK);
         // Exactly one reboot, and the session must have brought the link back up before
         // returning.
         EXPECT_EQ(chip.reboots, 1);
         EXPECT_TRUE(session.LinkUp());
     }},
};

// Lets gtest print the parameter by its name in test output instead of as raw bytes.
void PrintTo(const OperationCase& operation, std::ostream* out) {
    *out << operation.name;
}

// Which operations send the frame a fault hits: the chip answers every
// command but COLD_RESET, which it only acknowledges.
enum class FaultFor { Any, Answered, ColdReset };

struct FaultCase {
    const char* name;
    Direction direction;
    uint8_t channel;
    FrameFault fault;
    FaultFor appliesTo;
};

// Each fault hits one frame class; appliesTo keeps a fault off operations that never send that
// frame, where it could never fire.
const FaultCase kFaults[] = {
    {"RequestLost", Direction::ToChip, link::kChannelChipCommand, FrameFault::Drop, FaultFor::Any},
    {"RequestCorrupted", Direction::ToChip, link::kChannelChipCommand, FrameFault::Corrupt,
     FaultFor::Any},
    {"RequestDuplicated", Direction::ToChip, link::kChannelChipCommand, FrameFault::Duplicate,
     FaultFor::Any},
    {"ResponseLost", Direction::ToHost, link::kChannelChipCommand, FrameFault::Drop,
     FaultFor::Answered},
    {"ResponseCorrupted", Direction::ToHost, link::kChannelChipCommand, FrameFault::Corrupt,
     FaultFor::Answered},
    {"ResponseDuplicated", Direction::ToHost, link::kChannelChipCommand, FrameFault::Duplicate,
     FaultFor::Answered},
    {"HostAckLost", Direction::ToChip, link::kChannelAck, FrameFault::Drop, FaultFor::Answered},
    {"HostAckCorrupted", Direction::ToChip, link::kChannelAck, FrameFault::Corrupt,
     FaultFor::Answered},
    {"HostAckDuplicated", Direction::ToChip, link::kChannelAck, FrameFault::Duplicate,
     FaultFor::Answered},
    {"ChipAckLost", Direction::ToHost, link::kChannelAck, FrameFault::Drop, FaultFor::ColdReset},
    {"ChipAckCorrupted", Direction::ToHost, link::kChannelAck, FrameFault::Corrupt,
     FaultFor::ColdReset},
    {"ChipAckDuplicated", Direction::ToHost, link::kChannelAck, FrameFault::Duplicate,
     FaultFor::ColdReset},
};

// Keeps a pair only when its frame occurs: Any suits every operation, Answered every operation but
// the cold reset, ColdReset only that one. Each of the five answered operations gets 3 + 6 = 9
// cases and bccmdSetColdReset 3 + 3 = 6, so 51 in all.
std::vector<std::tuple<OperationCase, FaultCase>> EveryOperationUnderEveryFault() {
    std::vector<std::tuple<OperationCase, FaultCase>> cases;
    for (const OperationCase& operation : kOperations) {
        // Matched by name, so renaming that case silently changes which faults it receives.
        bool coldReset = operation.name == std::string("bccmdSetColdReset");
        for (const FaultCase& fault : kFaults) {
            if (fault.appliesTo == FaultFor::Any ||
                (fault.appliesTo == FaultFor::ColdReset) == coldReset) {
                cases.emplace_back(operation, fault);
            }
        }
    }
    return cases;
}

void PrintTo(const FaultCase& fault, std::ostream* out) {
    *out << fault.name;
}

class OperationUnderFault
    : public SessionTest,
      public ::testing::WithParamInterface<std::tuple<OperationCase, FaultCase>> {};

TEST_P(OperationUnderFault, RecoversByRetransmissionWithTheRightResult) {
    // The operation and fault are copies held by gtest for the test's lifetime.
    const auto& [operation, fault] = GetParam();
    OpenSession();
    // Added after Open so link-establishment frames are not counted; nth 0 then hits the
    // operation's first frame on that channel and direction.
    line.AddFault({fault.direction, fault.channel, 0, fault.fault});
    // One retransmission, not a time-out.
    EXPECT_LT(Elapsed([&] { operation.runAndCheck(session, chip); }), 1500u);
    // Without this the test would also pass if the rule never matched any frame.
    EXPECT_EQ(line.faultsApplied, 1) << "the fault never met its frame";
    // The session goes on normally afterwards.
    uint16_t size = 0;
    // A different key than most operations touch, so a stale answer left over from the faulted
    // exchange would show up as a wrong size.
    EXPECT_EQ(session.KeySize(testengine::kKeyBdAddr, kStoreRead, &size), TE_STATUS_OK);
    EXPECT_EQ(size, 4);
}

// Names join operation and fault, such as psRead_RequestLost.
INSTANTIATE_TEST_SUITE_P(EveryOperation, OperationUnderFault,
                         ::testing::ValuesIn(EveryOperationUnderEveryFault()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// In the default mode the read first asks for the size, then asks for exactly the 3 words reported
// rather than the caller's 20.
TEST_F(SessionTest, ReadAsksTheSizeThenExactlyThatManyWords) {
    OpenSession();
    uint16_t words[20];
    uint16_t length = 0;
    ASSERT_EQ(session.ReadKey(kKeyFlags, kStoreRead, 20, words, &length), TE_STATUS_OK);
    ASSERT_EQ(chip.requests.size(), 2u);
    EXPECT_EQ(chip.requests[0].varid, link::kVarPsSize);
    EXPECT_EQ(chip.requests[1].varid, link::kVarPs);
    EXPECT_EQ(chip.requests[1].payload[1], 3);
    // Each request carries a larger seqno than the one before.
    EXPECT_LT(chip.requests[0].seqno, chip.requests[1].seqno);
}

TEST_F(SessionTest, OneRoundTripReadAsksForWhatTheCallerTakesAndTheSizeOnlyWhenMoreIsHeld) {
    // Set before Open; in this mode the first request asks for the caller's array length, and only
    // a longer value triggers a size request and a second read, as the 12-into-5 case shows.
    session.SetOneRoundTripReads(true);
    OpenSession();
    struct Case {
        uint16_t valueWords;
        uint16_t arrayLength;
        std::vector<uint16_t> varids;  // the requests the read sent
    } cases[] = {
        {3, 20, {link::kVarPs}},
        {20, 20, {link::kVarPs}},
        {0, 0, {link::kVarPs}},
        {12, 5, {link::kVarPs, link::kVarPsSize, link::kVarPs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.valueWords) + " words into " + std::to_string(c.arrayLength));
        // Replaces key 0x0300 on every iteration with valueWords copies of one word.
        chip.Put(link::kStoreImplementation, 0x0300, std::vector<uint16_t>(c.valueWords, 0x0101));
        chip.requests.clear();
        // One guard word past the array catches a copy beyond arrayLength.
        std::vector<uint16_t> buffer(c.arrayLength + 1u, kGuard);
        uint16_t length = 0xFFFF;
        ASSERT_EQ(session.ReadKey(0x0300, kStoreRead, c.arrayLength, buffer.data(), &length),
                  TE_STATUS_OK);
        EXPECT_EQ(length, std::min(c.valueWords, c.arrayLength));
        std::vector<uint16_t> varids;
        for (const link::Pdu& request : chip.requests) varids.push_back(request.varid);
        EXPECT_EQ(varids, c.varids);
        // The first request always asks for the caller's arrayLength, including 0.
        EXPECT_EQ(chip.requests[0].payload[1], c.arrayLength);
        EXPECT_EQ(buffer.back(), kGuard);
    }
    // Absent: one request, the chip's own answer.
    chip.requests.clear();
    uint16_t words[4];
    uint16_t length = 0;
    // Key 0x0301 was never stored: the chip's no-value status comes back unchanged as a chip
    // status, with no size request sent after it.
    EXPECT_EQ(session.ReadKey(0x0301, kStoreRead, 4, words, &length),
              TE_STATUS_CHIP_BASE + link::kStatusNoValue);
    EXPECT_EQ(chip.requests.size(), 1u);
}

TEST_F(SessionTest, ReadCopiesAtMostTheArrayLength) {
    struct Case {
        uint16_t valueWords;
        uint16_t arrayLength;
    } cases[] = {{12, 5}, {3, 20}, {0, 20}, {255, 20}, {4, 0}, {20, 20}};
    OpenSession();
    // Both read modes must give the same copy and the same length for each case.
    for (const bool oneRoundTrip : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.valueWords) + " words into " +
                         std::to_string(c.arrayLength) +
                         (oneRoundTrip ? ", one round trip" : ", size first"));
            session.SetOneRoundTripReads(oneRoundTrip);
            std::vector<uint16_t> value(c.valueWords);
            // Distinct words 0x100 + i, so a misplaced or shifted copy is detected.
            for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint16_t>(0x100 + i);
            chip.Put(link::kStoreImplementation, 0x0300, value);
            std::vector<uint16_t> buffer(c.arrayLength + 8u, kGuard);
            uint16_t length = 0xFFFF;
            ASSERT_EQ(session.ReadKey(0x0300, kStoreRead, c.arrayLength, buffer.data(), &length),
                      TE_STATUS_OK);
            uint16_t expected = std::min(c.valueWords, c.arrayLength);
            EXPECT_EQ(length, expected);
            EXPECT_TRUE(std::equal(value.begin(), value.begin() + expected, buffer.begin()));
            // All eight guard words past arrayLength must survive, even when the value is longer.
            EXPECT_TRUE(std::all_of(buffer.begin() + c.arrayLength, buffer.end(),
                                    [](uint16_t w) { return w == kGuard; }));
        }
}

// A chip that answers the request with something other than what was asked.
struct BadAnswerCase {
    const char* name;
    // Edits each answer the chip sends before it goes on the line.
    std::function<void(link::Pdu&)> tamper;
    // Expected status of a 2-word read of kKeyFlags, whose value has 3 words.
    int32_t readStatus;  // psRead of kKeyFlags
};

// Malformed answers to the outstanding request give TE_STATUS_BAD_RESPONSE; answers that do not
// match the request by seqno, varid or type are ignored, so the read ends in a time-out.
const BadAnswerCase kBadAnswers[] = {
    {"Refused", [](link::Pdu& r) { r.status = link::kStatusError; }, TE_STATUS_CHIP_BASE + 8},
    {"SizeAbove255",
     [](link::Pdu& r) {
         // A size answer above 255 is rejected.
         if (r.varid == link::kVarPsSize) r.payload[1] = 256;
     },
     TE_STATUS_BAD_RESPONSE},
    {"SizeOfAnotherKey",
     [](link::Pdu& r) {
         // payload[0] names the key; an answer for another key is rejected.
         if (r.varid == link::kVarPsSize) r.payload[0] = 0x0298;
     },
     TE_STATUS_BAD_RESPONSE},
    {"ValueShorterThanItsLength",
     [](link::Pdu& r) {
         // Keeps the three header words and one value word while the length word still says 3.
         if (r.varid == link::kVarPs) r.payload.resize(3 + 1);
     },
     TE_STATUS_BAD_RESPONSE},
    {"LengthAboveTheSizeAsked",
     [](link::Pdu& r) {
         if (r.varid == link::kVarPs) r.payload[1] = 4;
     },
     TE_STATUS_BAD_RESPONSE},
    {"MoreWordsThanAsked",
     [](link::Pdu& r) {
         if (r.varid != link::kVarPs) return;
         r.payload[1] = 30;
         // Claims 30 words and really carries them, more than the read asked for.
         r.payload.resize(3 + 30, 0x5555);
     },
     TE_STATUS_BAD_RESPONSE},
    {"ValueOfOtherStores",
     [](link::Pdu& r) {
         // payload[2] is the store word; an answer naming another store is rejected.
         if (r.varid == link::kVarPs) r.payload[2] = link::kStoreRam;
     },
     TE_STATUS_BAD_RESPONSE},
    {"TruncatedPayload", [](link::Pdu& r) { r.payload.resize(1); }, TE_STATUS_BAD_RESPONSE},
    {"OnlyStaleSeqno", [](link::Pdu& r) { --r.seqno; }, TE_STATUS_TIMEOUT},
    {"OnlyWrongVarid", [](link::Pdu& r) { r.varid = link::kVarPsClrStores; }, TE_STATUS_TIMEOUT},
    {"OnlyRequestType", [](link::Pdu& r) { r.type = link::kSetReq; }, TE_STATUS_TIMEOUT},
};

void PrintTo(const BadAnswerCase& answer, std::ostream* out) {
    *out << answer.name;
}

class BadAnswer : public SessionTest, public ::testing::WithParamInterface<BadAnswerCase> {};

// On every failure, time-outs included, neither the length output nor any array word may change.
TEST_P(BadAnswer, FailsAndLeavesTheCallersBufferAlone) {
    OpenSession();
    chip.tamper = GetParam().tamper;
    uint16_t words[4] = {kGuard, kGuard, kGuard, kGuard};
    uint16_t length = kGuard;
    // arrayLength 2 is less than the 3-word value, so only the first two words could ever be
    // written.
    EXPECT_EQ(session.ReadKey(kKeyFlags, kStoreRead, 2, words, &length), GetParam().readStatus);
    EXPECT_EQ(length, kGuard);
    for (uint16_t word : words) EXPECT_EQ(word, kGuard);
    // An honest chip again: the session works on.
    chip.tamper = nullptr;
    EXPECT_EQ(SizeOfFlags(), 3);
}

INSTANTIATE_TEST_SUITE_P(ChipAnswers, BadAnswer, ::testing::ValuesIn(kBadAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// Address read, write and clear each validate the fields their answer echoes back, and the address
// outputs stay at 7 on failure.
TEST_F(SessionTest, OtherOperationsCheckTheirAnswers) {
    OpenSession();
    uint32_t lap = 7;
    uint8_t uap = 7;
    uint16_t nap = 7;
    const uint16_t value[] = {1};
    struct Case {
        const char* name;
        std::function<void(link::Pdu&)> tamper;
        std::function<int32_t()> run;
    } cases[] = {
        {"bdaddr UAP above 8 bits", [](link::Pdu& r) { r.payload[5] = 0x0112; },
         [&] { return session.ReadBdAddr(&lap, &uap, &nap); }},
        {"bdaddr LAP above 24 bits", [](link::Pdu& r) { r.payload[3] = 0x01AB; },
         [&] { return session.ReadBdAddr(&lap, &uap, &nap); }},
        {"bdaddr three words",
         [](link::Pdu& r) {
             // Reports three value words and cuts the payload to match, so the answer is well
             // formed but too short for an address.
             r.payload[1] = 3;
             r.payload.resize(6);
         },
         [&] { return session.ReadBdAddr(&lap, &uap, &nap); }},
        {"write echo of another key", [](link::Pdu& r) { r.payload[0] = 0x0001; },
         [&] { return session.WriteKey(kKeyUartConfig, kStoreWrite, 1, value); }},
        {"write echo of another length", [](link::Pdu& r) { r.payload[1] = 2; },
         [&] { return session.WriteKey(kKeyUartConfig, kStoreWrite, 1, value); }},
        {"clear echo of other stores", [](link::Pdu& r) { r.payload[1] = 2; },
         [&] { return session.ClearKey(kKeyFlags, kStoreWrite); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chip.tamper = c.tamper;
        EXPECT_EQ(c.run(), TE_STATUS_BAD_RESPONSE);
    }
    // Unchanged after three failed address reads.
    EXPECT_EQ(lap, 7u);
    EXPECT_EQ(uap, 7);
    EXPECT_EQ(nap, 7);
}

// Each decoy is a mismatched answer carrying size 9; the reported size must stay 3, so the session
// must skip the decoy and use the genuine answer.
TEST_F(SessionTest, StaleAndMismatchedResponsesAreIgnored) {
    struct Case {
        const char* name;
        std::function<void(link::Pdu&)> decoy;
    } cases[] = {
        {"stale seqno", [](link::Pdu& r) { r.seqno = static_cast<uint16_t>(r.seqno - 1); }},
        {"seqno ahead", [](link::Pdu& r) { r.seqno = static_cast<uint16_t>(r.seqno + 1); }},
        {"wrong varid", [](link::Pdu& r) { r.varid = link::kVarPs; }},
        {"request type", [](link::Pdu& r) { r.type = link::kGetReq; }},
    };
    OpenSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Captures c by reference; the decoy is replaced on every iteration, before c goes out of
        // scope.
        chip.decoy = [&](link::Pdu& r) {
            c.decoy(r);
            r.payload[1] = 9;  // a size that must not be reported
        };
        EXPECT_EQ(SizeOfFlags(), 3);
    }
}

// A zero-word write is accepted with either an empty vector's data() or nullptr, and stores a key
// with no words; a nonzero count with nullptr is rejected in BadArgumentsTouchNoLine.
TEST_F(SessionTest, AnEmptyValueIsWrittenFromAnEmptyWordList) {
    // A restore writes a backed-up value of no words from an empty vector,
    // whose data() may be null.
    OpenSession();
    const std::vector<uint16_t> empty;
    EXPECT_EQ(session.WriteKey(kKeyFlags, kStoreWrite, 0, empty.data()), TE_STATUS_OK);
    EXPECT_EQ(session.WriteKey(kKeyUartConfig, kStoreWrite, 0, nullptr), TE_STATUS_OK);
    EXPECT_TRUE(chip.Has(link::kStoreImplementation, kKeyFlags));
    EXPECT_EQ(chip.Get(link::kStoreImplementation, kKeyFlags), std::vector<uint16_t>{});
    EXPECT_EQ(chip.Get(link::kStoreImplementation, kKeyUartConfig), std::vector<uint16_t>{});
}

TEST_F(SessionTest, ChipStatusesComeBackAsChipBasePlusStatus) {
    OpenSession();
    uint16_t size = 0;
    const uint16_t value[] = {1};
    // Each refusal comes back as TE_STATUS_CHIP_BASE plus the chip's own status.
    EXPECT_EQ(session.KeySize(0x0777, kStoreRead, &size), TE_STATUS_CHIP_BASE + 3);
    EXPECT_EQ(session.WriteKey(kKeyUartConfig, link::kStoreRom, 1, value), TE_STATUS_CHIP_BASE + 6);
    uint16_t small[1];
    uint16_t length = 0;
    // The value grew between the size and the read.
    chip.tamper = [&](link::Pdu& r) {
        if (r.varid == link::kVarPsSize)
            chip.Put(link::kStoreImplementation, kKeyFlags, {1, 2, 3, 4});
    };
    EXPECT_EQ(session.ReadKey(kKeyFlags, kStoreRead, 1, small, &length), TE_STATUS_CHIP_BASE + 2);
}

TEST_F(SessionTest, PeerRestartMidOperationIsSurvived) {
    OpenSession();
    // The chip restarts on the read request, and later after the write request; both calls must
    // still succeed.
    chip.restartOnRequest = true;
    uint16_t words[20];
    uint16_t length = 0;
    EXPECT_EQ(session.ReadKey(kKeyFlags, kStoreRead, 20, words, &length), TE_STATUS_OK);
    EXPECT_EQ(length, 3);

    chip.restartAfterRequest = true;
    const uint16_t value[] = {0x0880};
    EXPECT_EQ(session.WriteKey(kKeyUartConfig, kStoreWrite, 1, value), TE_STATUS_OK);
    EXPECT_EQ(chip.Get(link::kStoreImplementation, kKeyUartConfig), std::vector<uint16_t>{0x0880});
    // Two reboots in all by the end of the test.
    EXPECT_EQ(chip.reboots, 2);
}

TEST_F(SessionTest, ColdResetKeepsTheSession) {
    OpenSession();
    chip.Put(link::kStoreRam, 0x0400, {1});
    ASSERT_EQ(session.ColdReset(), TE_STATUS_OK);
    EXPECT_EQ(chip.reboots, 1);
    // The cold reset clears the chip's RAM store while the session keeps working, and a second
    // reset succeeds too.
    EXPECT_FALSE(chip.Has(link::kStoreRam, 0x0400));
    EXPECT_EQ(SizeOfFlags(), 3);
    ASSERT_EQ(session.ColdReset(), TE_STATUS_OK);
    EXPECT_EQ(chip.reboots, 2);
}

TEST_F(SessionTest, WarmResetEndsWithTheAcknowledgementKeepsRamAndSendsNothingAfter) {
    OpenSession();
    chip.Put(link::kStoreRam, 0x0297, {1, 2, 3, 4});
    // Returns OK on the chip's acknowledgement; the chip is left in data mode with its RAM store
    // intact and the session reports the link down.
    ASSERT_EQ(session.WarmReset(), TE_STATUS_OK);
    EXPECT_TRUE(chip.dataMode);
    EXPECT_EQ(chip.Get(link::kStoreRam, 0x0297), (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_FALSE(session.LinkUp());
    // Nothing the session owes reaches the data pipe (and the air behind it).
    for (int i = 0; i < 20; ++i) session.Service();
    session.SendOwedAck();
    EXPECT_TRUE(chip.dataBytes.empty());
    uint16_t size = 0;
    // With the link down, later requests can only time out.
    EXPECT_EQ(session.KeySize(kKeyFlags, kStoreRead, &size), TE_STATUS_TIMEOUT);

    // A separate chip and line, since the fixture's chip is now in data mode.
    ScriptedChip refusing;
    VirtualLine refusingLine{refusing};
    Session other{refusingLine, refusingLine, kTimeoutMs};
    ASSERT_EQ(other.Open(), TE_STATUS_OK);
    // The refusal set through refuseColdReset also makes WarmReset fail, returning the chip's
    // status and leaving the link up.
    refusing.refuseColdReset = link::kStatusNoAccess;
    EXPECT_EQ(other.WarmReset(), TE_STATUS_CHIP_BASE + 5);
    EXPECT_FALSE(refusing.dataMode);
    EXPECT_TRUE(other.LinkUp());
}

TEST_F(SessionTest, ColdResetRefusedReportsTheChipStatus) {
    OpenSession();
    chip.refuseColdReset = link::kStatusNoAccess;
    // The refusal is reported as a chip status; the chip does not reboot and the session stays
    // usable.
    EXPECT_EQ(session.ColdReset(), TE_STATUS_CHIP_BASE + 5);
    EXPECT_EQ(chip.reboots, 0);
    EXPECT_EQ(SizeOfFlags(), 3);
}

TEST_F(SessionTest, ColdResetOfAChipThatNeverComesBackTimesOut) {
    OpenSession();
    // The chip stays down past any time this test reaches, so ColdReset can only time out.
    chip.rebootMs = link::kNever / 2;
    link::TimeMs took = Elapsed([&] { EXPECT_EQ(session.ColdReset(), TE_STATUS_TIMEOUT); });
    EXPECT_GE(took, kTimeoutMs);
    EXPECT_LT(took, kTimeoutMs + 300);
}

// The first failed call waits the full time-out, the second exactly kRecoveryMs, and later ones at
// most kSilentRetryMs; each short try still sends bytes.
TEST_F(SessionTest, UnpluggedAdapterFailsFastAndComesBack) {
    OpenSession();
    line.connected = false;
    uint16_t size = 0;
    auto failedCall = [&] {
        return Elapsed(
            [&] { EXPECT_EQ(session.KeySize(kKeyFlags, kStoreRead, &size), TE_STATUS_TIMEOUT); });
    };
    link::TimeMs first = failedCall();
    EXPECT_GE(first, kTimeoutMs);
    EXPECT_LT(first, kTimeoutMs + 300);
    // One full try at bringing the link back, then short ones, each a SYNC.
    EXPECT_EQ(failedCall(), testengine::kRecoveryMs);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        size_t sent = line.bytesFromHost;
        EXPECT_LE(failedCall(), testengine::kSilentRetryMs);
        // Each short try must still send something on the line.
        EXPECT_GT(line.bytesFromHost, sent);
    }
    line.connected = true;
    // Once the line is back, a single call succeeds within the short retry time.
    EXPECT_LT(Elapsed([&] { EXPECT_EQ(SizeOfFlags(), 3); }), testengine::kSilentRetryMs);
}

// Once the session has fallen back to short retries, noise on the line does not restore the full
// recovery time, but any valid packet from the peer does.
TEST_F(SessionTest, AnyPacketFromThePeerEarnsTheFullRecoveryTimeAgain) {
    OpenSession();
    line.connected = false;
    uint16_t size = 0;
    auto failedCall = [&] {
        return Elapsed(
            [&] { EXPECT_EQ(session.KeySize(kKeyFlags, kStoreRead, &size), TE_STATUS_TIMEOUT); });
    };
    failedCall();
    EXPECT_EQ(failedCall(), testengine::kRecoveryMs);
    EXPECT_LE(failedCall(), testengine::kSilentRetryMs);
    // Noise is not the peer; a valid packet is, even one the link cannot use.
    line.InjectToHost({0x00, 0x55, 0xC0, 0x18, 0x00, 0x00, 0xE6, 0xC0});
    EXPECT_LE(failedCall(), testengine::kSilentRetryMs);
    // Counted as coming from the peer, so the next failure takes kRecoveryMs again.
    line.InjectToHost({0xC0, 0x18, 0x00, 0x00, 0xE7, 0xC0});
    EXPECT_EQ(failedCall(), testengine::kRecoveryMs);
    EXPECT_LE(failedCall(), testengine::kSilentRetryMs);
}

TEST_F(SessionTest, ChipIgnoringARequestTimesOutThenTheNextOneWorks) {
    OpenSession();
    // The chip ignores exactly one request; the next call must succeed within kRecoveryMs.
    chip.ignoreRequests = 1;
    uint16_t size = 0;
    EXPECT_EQ(session.KeySize(kKeyFlags, kStoreRead, &size), TE_STATUS_TIMEOUT);
    EXPECT_LT(Elapsed([&] { EXPECT_EQ(SizeOfFlags(), 3); }), testengine::kRecoveryMs);
}

// A write that timed out while the line was down must not be retransmitted once it returns: no
// kVarPs request may reach the chip.
TEST_F(SessionTest, WriteGivenUpOnIsNeverDeliveredLater) {
    OpenSession();
    line.connected = false;
    const uint16_t value[] = {0x0880};
    EXPECT_EQ(session.WriteKey(kKeyUartConfig, kStoreWrite, 1, value), TE_STATUS_TIMEOUT);
    line.connected = true;
    EXPECT_EQ(SizeOfFlags(), 3);
    EXPECT_FALSE(chip.Has(link::kStoreImplementation, kKeyUartConfig));
    for (const link::Pdu& request : chip.requests) EXPECT_NE(request.varid, link::kVarPs);
}

// A port failure sticks: after the port works again, calls still fail with TE_STATUS_PORT_ERROR
// and write no bytes.
TEST_F(SessionTest, PortFailureIsReportedAndSticks) {
    OpenSession();
    line.portFails = true;
    EXPECT_EQ(session.ClearKey(kKeyFlags, kStoreWrite), TE_STATUS_PORT_ERROR);
    line.portFails = false;
    size_t before = line.bytesFromHost;
    EXPECT_EQ(session.ClearKey(kKeyFlags, kStoreWrite), TE_STATUS_PORT_ERROR);
    EXPECT_EQ(line.bytesFromHost, before);
}

// Each call has a null output, a rejected store value, a 256-word write or a nonzero count with
// nullptr; each must return TE_STATUS_BAD_ARGUMENT without writing to or reading from the line.
TEST_F(SessionTest, BadArgumentsTouchNoLine) {
    OpenSession();
    uint16_t words[4];
    uint16_t length;
    uint32_t lap;
    uint8_t uap;
    uint16_t nap;
    std::vector<uint16_t> big(256, 1);
    const std::function<int32_t()> calls[] = {
        [&] { return session.ReadKey(kKeyFlags, kStoreRead, 4, nullptr, &length); },
        [&] { return session.ReadKey(kKeyFlags, kStoreRead, 4, words, nullptr); },
        [&] { return session.ReadKey(kKeyFlags, 0x0010, 4, words, &length); },
        [&] { return session.KeySize(kKeyFlags, kStoreRead, nullptr); },
        [&] { return session.KeySize(kKeyFlags, 0x8007, &length); },
        [&] { return session.WriteKey(kKeyFlags, kStoreWrite, 1, nullptr); },
        [&] { return session.WriteKey(kKeyFlags, kStoreWrite, 256, big.data()); },
        [&] { return session.WriteKey(kKeyFlags, 0x0100, 1, words); },
        [&] { return session.ClearKey(kKeyFlags, 0x0020); },
        [&] { return session.ReadBdAddr(nullptr, &uap, &nap); },
        [&] { return session.ReadBdAddr(&lap, nullptr, &nap); },
        [&] { return session.ReadBdAddr(&lap, &uap, nullptr); },
    };
    // Snapshots the line counters so any traffic from the checks shows up as a difference.
    size_t bytes = line.bytesFromHost;
    size_t reads = line.reads;
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i](), TE_STATUS_BAD_ARGUMENT);
    }
    EXPECT_EQ(line.bytesFromHost, bytes);
    EXPECT_EQ(line.reads, reads);
}

}  // namespace
}  // namespace testengine_test
