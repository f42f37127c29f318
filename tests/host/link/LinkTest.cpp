/*
 * Exercises Link, the handshake and reliable-delivery layer built on the frame codec, in three
 * groups. First, a single link is driven by hand: the test feeds it encoded packets through
 * Receive, moves time through explicit timestamps given to Poll, Send and Receive, and decodes
 * TakeOutput to see what it sent. This first group covers the Shy, Curious and Garrulous state
 * table, announcement timers, acks, the send window and retransmission. Second, a link given a
 * 9600 bit/s line rate checks that timers count from the moment a frame has left the wire. Third,
 * VirtualLine runs a host link and a chip link against each other under scripted drops, corruption
 * and duplication, and checks that every request and answer arrives exactly once and in order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "link/Link.h"

namespace kestrune::link {
namespace {

using Bytes = std::vector<uint8_t>;

// reliable, seq and ack keep Packet's defaults. Is() and the state-table test expect link messages
// to go out unreliable.
Packet LinkMessage(const uint8_t (&message)[4]) {
    Packet packet;
    packet.channel = kChannelLinkEstablishment;
    packet.payload.assign(message, message + 4);
    return packet;
}

// Every reliable test packet uses the chip command channel, the same one the exchange tests send
// on.
Packet Reliable(uint8_t seq, uint8_t ack, Bytes payload) {
    Packet packet;
    packet.reliable = true;
    packet.seq = seq;
    packet.ack = ack;
    packet.channel = kChannelChipCommand;
    packet.payload = std::move(payload);
    return packet;
}

// Only ack is set, and everything else comes from Packet's defaults. Tests compare this byte for
// byte with the link's ack-only output, so those defaults must match what the link emits.
Packet AckOnly(uint8_t ack) {
    Packet packet;
    packet.ack = ack;
    return packet;
}

// Checks reliability, channel, length and content together, so the same four bytes on another
// channel or in a reliable packet do not match.
bool Is(const Packet& packet, const uint8_t (&message)[4]) {
    return !packet.reliable && packet.channel == kChannelLinkEstablishment &&
           packet.payload.size() == 4 && std::memcmp(packet.payload.data(), message, 4) == 0;
}

bool IsAckOnly(const Packet& packet) {
    return !packet.reliable && packet.channel == kChannelAck && packet.payload.empty();
}

// A fresh decoder on each call means the bytes must hold whole frames. Any dropped frame fails the
// current test, because the link should never emit a frame its own codec rejects.
std::vector<Packet> Decode(const Bytes& bytes) {
    FrameDecoder decoder;
    std::vector<Packet> packets;
    decoder.Feed(bytes.data(), bytes.size(), packets);
    EXPECT_EQ(decoder.DroppedFrames(), 0u) << "the link put a bad frame on the wire";
    return packets;
}

// Going through EncodeFrame and Receive means the link's own decoder parses the input, just as it
// would parse bytes from a real line.
void Feed(Link& link, const Packet& packet, TimeMs now) {
    const Bytes frame = EncodeFrame(packet);
    link.Receive(frame.data(), frame.size(), now);
}

// Takes a link through shy and curious to garrulous, discarding its output.
void BringUp(Link& link, TimeMs now) {
    // Poll sends SYNC from Shy, the peer's SYNC RESP moves the link to Curious, the second Poll
    // sends CONF, and CONF RESP brings it up.
    link.Poll(now);
    Feed(link, LinkMessage(kSyncRespMessage), now);
    link.Poll(now);
    Feed(link, LinkMessage(kConfRespMessage), now);
    ASSERT_TRUE(link.IsUp());
    link.TakeOutput();
}

// ---------------------------------------------------------------------------
// One link against a peer scripted frame by frame.

TEST(LinkAnnounceTest, SyncAtOnceThenEvery250Ms) {
    // Constructing the link at 100 makes the first SYNC due at 100. Each SYNC sent sets the next
    // one 250 ms later (100 + 250 = 350), so a Poll at 349 sends nothing.
    Link link(100);
    EXPECT_EQ(link.State(), LinkState::Shy);
    EXPECT_EQ(link.NextDeadline(), 100u);
    link.Poll(100);
    EXPECT_EQ(link.TakeOutput(), EncodeFrame(LinkMessage(kSyncMessage)));
    EXPECT_EQ(link.NextDeadline(), 350u);
    link.Poll(349);
    EXPECT_TRUE(link.TakeOutput().empty());
    link.Poll(350);
    EXPECT_EQ(link.TakeOutput(), EncodeFrame(LinkMessage(kSyncMessage)));
}

TEST(LinkAnnounceTest, ConfAtOnceOnCuriousThenEvery250MsAndNothingOnceUp) {
    Link link(0);
    link.Poll(0);
    link.TakeOutput();
    // The SYNC RESP arriving at 40 makes CONF due at once, with the deadline at 40. The CONF
    // repeats at 40 + 250 = 290.
    Feed(link, LinkMessage(kSyncRespMessage), 40);
    EXPECT_EQ(link.State(), LinkState::Curious);
    EXPECT_EQ(link.NextDeadline(), 40u);
    link.Poll(40);
    EXPECT_EQ(link.TakeOutput(), EncodeFrame(LinkMessage(kConfMessage)));
    link.Poll(289);
    EXPECT_TRUE(link.TakeOutput().empty());
    link.Poll(290);
    EXPECT_EQ(link.TakeOutput(), EncodeFrame(LinkMessage(kConfMessage)));

    Feed(link, LinkMessage(kConfRespMessage), 300);
    EXPECT_TRUE(link.IsUp());
    // Once up there is no announcement timer, and with nothing to ack or resend NextDeadline is
    // kNever.
    EXPECT_EQ(link.NextDeadline(), kNever);
    link.Poll(10000);
    EXPECT_TRUE(link.TakeOutput().empty());
}

TEST(LinkAnnounceTest, APeersSyncBringsOurAnnouncementAtOnceWhenAskedTo) {
    // With announceOnPeerSync false, a peer's SYNC is only answered and our own announcement keeps
    // its timer: 0 + 250 = 250 in Shy, 40 + 250 = 290 in Curious. With it true, the announcement
    // becomes due when the SYNC arrives and follows the SYNC RESP in the same output.
    for (bool prompt : {false, true}) {
        SCOPED_TRACE(prompt ? "prompt" : "on its timer");
        LinkTiming timing;
        timing.announceOnPeerSync = prompt;
        Link link(0, timing);
        // Shy: our SYNC may have gone before the peer listened.
        link.Poll(0);
        link.TakeOutput();
        Feed(link, LinkMessage(kSyncMessage), 30);
        EXPECT_EQ(link.NextDeadline(), prompt ? 30u : 250u);
        link.Poll(30);
        std::vector<Packet> sent = Decode(link.TakeOutput());
        ASSERT_EQ(sent.size(), prompt ? 2u : 1u);
        EXPECT_TRUE(Is(sent[0], kSyncRespMessage));
        if (prompt) {
            EXPECT_TRUE(Is(sent[1], kSyncMessage));
        }
        // Curious: a shy peer ignored our CONF.
        Feed(link, LinkMessage(kSyncRespMessage), 40);
        link.Poll(40);
        link.TakeOutput();
        Feed(link, LinkMessage(kSyncMessage), 60);
        EXPECT_EQ(link.NextDeadline(), prompt ? 60u : 290u);
        link.Poll(60);
        sent = Decode(link.TakeOutput());
        ASSERT_EQ(sent.size(), prompt ? 2u : 1u);
        EXPECT_TRUE(Is(sent[0], kSyncRespMessage));
        if (prompt) {
            EXPECT_TRUE(Is(sent[1], kConfMessage));
        }
    }
}

TEST(LinkAnnounceTest, AReliablePacketGoesOnlyBehindOurConfRespWhenAskedTo) {
    for (bool prompt : {false, true}) {
        SCOPED_TRACE(prompt ? "behind our CONF RESP" : "at once");
        LinkTiming timing;
        timing.reliableAfterConfResp = prompt;
        // Up on the peer's CONF RESP before its CONF came: the peer is still
        // curious and would drop a request now.
        Link link(0, timing);
        // BringUp brings the link up on the peer's CONF RESP before any CONF from the peer has
        // arrived, which is the case where reliableAfterConfResp holds a Send back.
        BringUp(link, 0);
        ASSERT_TRUE(link.Send(kChannelChipCommand, {1}, 10));
        std::vector<Packet> sent = Decode(link.TakeOutput());
        EXPECT_EQ(sent.size(), prompt ? 0u : 1u);
        // With the hold, the packet sent at 10 comes out right behind our CONF RESP. Without it,
        // the packet already went at 10, and only the CONF RESP goes now.
        Feed(link, LinkMessage(kConfMessage), 20);
        sent = Decode(link.TakeOutput());
        ASSERT_EQ(sent.size(), prompt ? 2u : 1u);
        EXPECT_TRUE(Is(sent[0], kConfRespMessage));
        if (prompt) {
            EXPECT_TRUE(sent[1].reliable);
            EXPECT_EQ(sent[1].payload, Bytes{1});
        }

        // The peer missed that answer and asks again: what it dropped goes
        // behind the new one, not at the timer.
        Feed(link, LinkMessage(kConfMessage), 30);
        sent = Decode(link.TakeOutput());
        ASSERT_EQ(sent.size(), prompt ? 2u : 1u);
        EXPECT_TRUE(Is(sent[0], kConfRespMessage));
        if (prompt) {
            // seq stays 0 because this is the same unacknowledged packet sent again, not a new
            // one.
            EXPECT_EQ(sent[1].seq, 0);
            EXPECT_EQ(sent[1].payload, Bytes{1});
        }

        // Answered in curious: the peer may be up, so nothing waits.
        Link answered(0, timing);
        answered.Poll(0);
        Feed(answered, LinkMessage(kSyncRespMessage), 0);
        Feed(answered, LinkMessage(kConfMessage), 0);
        Feed(answered, LinkMessage(kConfRespMessage), 0);
        ASSERT_TRUE(answered.IsUp());
        answered.TakeOutput();
        ASSERT_TRUE(answered.Send(kChannelChipCommand, {2}, 10));
        EXPECT_EQ(Decode(answered.TakeOutput()).size(), 1u);
    }
}

TEST(LinkAnnounceTest, AHeldPacketStillGoesAtTheTimerWhenNoConfComes) {
    LinkTiming timing;
    timing.reliableAfterConfResp = true;
    Link link(0, timing);
    BringUp(link, 0);
    ASSERT_TRUE(link.Send(kChannelChipCommand, {1}, 10));
    EXPECT_TRUE(link.TakeOutput().empty());
    // With no CONF from the peer, the held packet goes at the ordinary retransmission time,
    // kResendIntervalMs after the Send at 10.
    EXPECT_EQ(link.NextDeadline(), 10 + kResendIntervalMs);
    link.Poll(10 + kResendIntervalMs);
    const std::vector<Packet> sent = Decode(link.TakeOutput());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, Bytes{1});
}

// message and reply point at the shared message constants. The test compares message with
// kSyncMessage by pointer identity, not by content.
struct TransitionCase {
    const char* name;
    LinkState from;
    const uint8_t* message;
    const uint8_t* reply;  // nullptr: no reply
    LinkState to;
};

void PrintTo(const TransitionCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkTransitionTest : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(LinkTransitionTest, RepliesAndMoves) {
    const TransitionCase& c = GetParam();
    Link link(0);
    link.Poll(0);
    // Poll alone leaves the link Shy. A SYNC RESP then makes it Curious, and a CONF RESP after
    // that makes it Garrulous, all at time 0.
    if (c.from != LinkState::Shy) Feed(link, LinkMessage(kSyncRespMessage), 0);
    if (c.from == LinkState::Garrulous) Feed(link, LinkMessage(kConfRespMessage), 0);
    ASSERT_EQ(link.State(), c.from);
    link.TakeOutput();

    Packet message;
    message.channel = kChannelLinkEstablishment;
    message.payload.assign(c.message, c.message + 4);
    Feed(link, message, 10);

    const std::vector<Packet> sent = Decode(link.TakeOutput());
    if (c.reply == nullptr) {
        EXPECT_TRUE(sent.empty());
    } else {
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].payload, Bytes(c.reply, c.reply + 4));
        EXPECT_EQ(sent[0].channel, kChannelLinkEstablishment);
        EXPECT_FALSE(sent[0].reliable);
    }
    EXPECT_EQ(link.State(), c.to);
    // Only a SYNC arriving while Garrulous counts as a peer restart. In Shy or Curious a SYNC is
    // answered without being counted.
    const bool restart = c.from == LinkState::Garrulous && c.message == kSyncMessage;
    EXPECT_EQ(link.PeerRestarts(), restart ? 1u : 0u);
}

// There is one row for each pair of state and incoming message. A SYNC in Garrulous falls back to
// Shy. CONF is answered only in Curious and Garrulous. SYNC RESP moves only a Shy link, and CONF
// RESP moves only a Curious one.
INSTANTIATE_TEST_SUITE_P(
    StateTable, LinkTransitionTest,
    ::testing::Values(
        TransitionCase{"ShySync", LinkState::Shy, kSyncMessage, kSyncRespMessage, LinkState::Shy},
        TransitionCase{"ShySyncResp", LinkState::Shy, kSyncRespMessage, nullptr,
                       LinkState::Curious},
        TransitionCase{"ShyConf", LinkState::Shy, kConfMessage, nullptr, LinkState::Shy},
        TransitionCase{"ShyConfResp", LinkState::Shy, kConfRespMessage, nullptr, LinkState::Shy},
        TransitionCase{"CuriousSync", LinkState::Curious, kSyncMessage, kSyncRespMessage,
                       LinkState::Curious},
        TransitionCase{"CuriousSyncResp", LinkState::Curious, kSyncRespMessage, nullptr,
                       LinkState::Curious},
        TransitionCase{"CuriousConf", LinkState::Curious, kConfMessage, kConfRespMessage,
                       LinkState::Curious},
        TransitionCase{"CuriousConfResp", LinkState::Curious, kConfRespMessage, nullptr,
                       LinkState::Garrulous},
        TransitionCase{"GarrulousSync", LinkState::Garrulous, kSyncMessage, kSyncRespMessage,
                       LinkState::Shy},
        TransitionCase{"GarrulousSyncResp", LinkState::Garrulous, kSyncRespMessage, nullptr,
                       LinkState::Garrulous},
        TransitionCase{"GarrulousConf", LinkState::Garrulous, kConfMessage, kConfRespMessage,
                       LinkState::Garrulous},
        TransitionCase{"GarrulousConfResp", LinkState::Garrulous, kConfRespMessage, nullptr,
                       LinkState::Garrulous}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkRestartTest, PeerRestartDropsTheSessionAndSyncsAtOnce) {
    Link link(0);
    BringUp(link, 0);
    ASSERT_TRUE(link.Send(kChannelChipCommand, {1}, 10));
    // Our Send used outbound seq 0 and the peer's seq 0 moves our expected seq to 1, so both
    // counters are off their start values before the restart.
    Feed(link, Reliable(0, 0, {9}), 20);  // seq state now nonzero both ways
    link.TakeDelivered();
    link.TakeOutput();

    Feed(link, LinkMessage(kSyncMessage), 30);
    // A SYNC from a peer that was up discards the unacknowledged packet and takes the link down,
    // so the next Send is refused.
    EXPECT_EQ(link.PeerRestarts(), 1u);
    EXPECT_EQ(link.Unacknowledged(), 0u);
    EXPECT_FALSE(link.Send(kChannelChipCommand, {2}, 30));
    link.Poll(30);
    const std::vector<Packet> sent = Decode(link.TakeOutput());
    // The SYNC RESP comes first, then our own SYNC, which goes on this Poll rather than a resend
    // interval later.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(Is(sent[0], kSyncRespMessage));
    EXPECT_TRUE(Is(sent[1], kSyncMessage));

    // Back up, sequence numbers start again at 0 in both directions.
    Feed(link, LinkMessage(kSyncRespMessage), 40);
    Feed(link, LinkMessage(kConfRespMessage), 40);
    ASSERT_TRUE(link.IsUp());
    link.TakeOutput();
    ASSERT_TRUE(link.Send(kChannelChipCommand, {3}, 50));
    const std::vector<Packet> data = Decode(link.TakeOutput());
    ASSERT_EQ(data.size(), 1u);
    // seq and ack of 0 show that both counters were reset along with the state.
    EXPECT_EQ(data[0].seq, 0);
    EXPECT_EQ(data[0].ack, 0);
}

TEST(LinkRestartTest, RestartGoesShyAndSyncsOnTheNextPoll) {
    Link link(0);
    BringUp(link, 0);
    ASSERT_TRUE(link.Send(kChannelChipCommand, {1}, 10));
    link.TakeOutput();
    // Restart sets the SYNC deadline to the time it is given, as the constructor does with its
    // time.
    link.Restart(500);
    EXPECT_EQ(link.State(), LinkState::Shy);
    EXPECT_EQ(link.Unacknowledged(), 0u);
    EXPECT_EQ(link.NextDeadline(), 500u);
    link.Poll(500);
    EXPECT_EQ(link.TakeOutput(), EncodeFrame(LinkMessage(kSyncMessage)));
}

TEST(LinkReliableTest, NothingReliableBeforeTheLinkIsUp) {
    Link link(0);
    EXPECT_FALSE(link.Send(kChannelChipCommand, {1}, 0));
    link.Poll(0);
    link.TakeOutput();
    // The packet at 1 arrives while Shy and the one at 3 while Curious. Neither is delivered or
    // acked.
    Feed(link, Reliable(0, 0, {1}), 1);
    Feed(link, LinkMessage(kSyncRespMessage), 2);
    Feed(link, Reliable(0, 0, {2}), 3);
    EXPECT_TRUE(link.TakeDelivered().empty());
    link.Poll(3);
    const std::vector<Packet> sent = Decode(link.TakeOutput());
    ASSERT_EQ(sent.size(), 1u);  // only CONF, no ack
    EXPECT_TRUE(Is(sent[0], kConfMessage));

    // Once up, the peer's seq 0 is the one expected: nothing early was counted.
    Feed(link, LinkMessage(kConfRespMessage), 4);
    // If either early packet had advanced the expected seq, this seq 0 would be treated as a
    // duplicate and not delivered.
    Feed(link, Reliable(0, 0, {3}), 5);
    const std::deque<Delivered> delivered = link.TakeDelivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].payload, Bytes{3});
}

TEST(LinkReliableTest, AcksPromptlyInAnAckOnlyPacket) {
    Link link(0);
    BringUp(link, 0);
    Feed(link, Reliable(0, 0, {7}), 1000);
    // With default timing the ack is due the moment the packet arrives. Its value 1 names the next
    // seq expected after seq 0.
    EXPECT_EQ(link.NextDeadline(), 1000u);
    link.Poll(1000);
    EXPECT_EQ(link.TakeOutput(), EncodeFrame(AckOnly(1)));
    EXPECT_EQ(link.NextDeadline(), kNever);
    const std::deque<Delivered> delivered = link.TakeDelivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].channel, kChannelChipCommand);
    EXPECT_EQ(delivered[0].payload, Bytes{7});
}

TEST(LinkReliableTest, AckRidesOnAReplySentBeforePoll) {
    Link link(0);
    BringUp(link, 0);
    Feed(link, Reliable(0, 0, {7}), 1000);
    // A Send before Poll carries the owed ack, so Poll emits no ack-only packet.
    ASSERT_TRUE(link.Send(kChannelChipCommand, {8}, 1000));
    link.Poll(1000);
    const std::vector<Packet> sent = Decode(link.TakeOutput());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].reliable);
    EXPECT_EQ(sent[0].ack, 1);
    // 1000 + 250: the only deadline left is the reply's retransmission, since no ack is owed.
    EXPECT_EQ(link.NextDeadline(), 1250u);  // only the reply's retransmission
}

TEST(LinkReliableTest, DuplicatesAndPacketsAfterAGapAreDroppedButAcked) {
    Link link(0);
    BringUp(link, 0);
    Feed(link, Reliable(0, 0, {1}), 10);
    link.Poll(10);
    link.TakeOutput();

    // The duplicate is not delivered again, but ack 1 is repeated so the peer learns its seq 0
    // arrived.
    Feed(link, Reliable(0, 0, {1}), 20);  // duplicate: our ack was lost
    link.Poll(20);
    EXPECT_EQ(link.TakeOutput(), EncodeFrame(AckOnly(1)));
    // seq 2 while seq 1 is expected is dropped, not buffered, and the ack stays at 1. The later
    // seq 1 moves it to 2, so payload 3 is never delivered.
    Feed(link, Reliable(2, 0, {3}), 30);  // seq 1 went missing
    link.Poll(30);
    EXPECT_EQ(link.TakeOutput(), EncodeFrame(AckOnly(1)));
    Feed(link, Reliable(1, 0, {2}), 40);
    link.Poll(40);
    EXPECT_EQ(link.TakeOutput(), EncodeFrame(AckOnly(2)));

    const std::deque<Delivered> delivered = link.TakeDelivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].payload, Bytes{1});
    EXPECT_EQ(delivered[1].payload, Bytes{2});
}

TEST(LinkReliableTest, RetransmitsAllUnackedUnchangedButForTheAck) {
    Link link(0);
    BringUp(link, 0);
    ASSERT_TRUE(link.Send(kChannelChipCommand, {0xA0}, 1000));
    ASSERT_TRUE(link.Send(kChannelChipCommand, {0xA1}, 1100));
    link.TakeOutput();
    // The timer runs from the last transmission. The second Send at 1100 gives 1100 + 250 = 1350,
    // not 1250.
    EXPECT_EQ(link.NextDeadline(), 1350u);  // 250 ms after the last transmission
    link.Poll(1349);
    EXPECT_TRUE(link.TakeOutput().empty());

    // The peer's ack 0 names our seq 0 as still wanted, so both of our packets stay outstanding.
    // The packet also leaves us owing ack 1.
    Feed(link, Reliable(0, 0, {0xB0}), 1200);  // acknowledges nothing of ours
    link.TakeDelivered();
    link.Poll(1350);
    const std::vector<Packet> sent = Decode(link.TakeOutput());
    ASSERT_EQ(sent.size(), 2u);  // the ack rode on them: no ack-only packet
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_TRUE(sent[i].reliable);
        // Both packets go again with their original seq and payload; only the ack field has
        // changed to 1.
        EXPECT_EQ(sent[i].seq, i);
        EXPECT_EQ(sent[i].ack, 1);
        EXPECT_EQ(sent[i].payload, Bytes{static_cast<uint8_t>(0xA0 + i)});
    }
    // 1350 + 250, since the resend restarts the timer.
    EXPECT_EQ(link.NextDeadline(), 1600u);
}

TEST(LinkReliableTest, AckAcknowledgesEverythingBeforeItWithinTheWindow) {
    Link link(0);
    BringUp(link, 0);
    // kWindow sends at the same moment fill the window with seqs 0 to kWindow - 1, and the next
    // Send is refused.
    for (uint8_t i = 0; i < kWindow; ++i) ASSERT_TRUE(link.Send(kChannelChipCommand, {i}, 100));
    EXPECT_FALSE(link.Send(kChannelChipCommand, {9}, 100));  // window full
    link.TakeOutput();

    // Acks outside the outstanding seqs 0-3 acknowledge nothing.
    for (uint8_t stale : {0, 5, 6, 7}) {
        Feed(link, AckOnly(stale), 200);
        EXPECT_EQ(link.Unacknowledged(), 4u) << "ack " << int(stale);
    }
    // Still 100 + 250, because acks that acknowledge nothing do not restart the timer.
    EXPECT_EQ(link.NextDeadline(), 350u);
    // Ack 3 covers seqs 0 to 2, leaving only seq 3 and freeing room for seq 4. The progress moves
    // the deadline to 300 + 250.
    Feed(link, AckOnly(3), 300);
    EXPECT_EQ(link.Unacknowledged(), 1u);
    EXPECT_EQ(link.NextDeadline(), 550u);  // progress restarts the timer
    EXPECT_TRUE(link.Send(kChannelChipCommand, {4}, 300));
    link.TakeOutput();
    // Ack 5 covers seqs 3 and 4, which empties the window and clears the deadline.
    Feed(link, AckOnly(5), 310);
    EXPECT_EQ(link.Unacknowledged(), 0u);
    EXPECT_EQ(link.NextDeadline(), kNever);
}

TEST(LinkReliableTest, LinkMessagesCarryNoAck) {
    Link link(0);
    BringUp(link, 0);
    Feed(link, Reliable(0, 0, {2}), 0);  // our ack becomes 1
    // Each of seqs 0 to 5 is acked as soon as it is sent, so the next outbound seqs are 6 and 7.
    for (uint8_t seq = 0; seq < 6; ++seq) {
        ASSERT_TRUE(link.Send(kChannelChipCommand, {seq}, 1));
        Feed(link, AckOnly(static_cast<uint8_t>(seq + 1)), 1);
    }
    ASSERT_TRUE(link.Send(kChannelChipCommand, {6}, 2));
    ASSERT_TRUE(link.Send(kChannelChipCommand, {7}, 2));
    link.TakeOutput();
    // Seqs 6 and 7 are out: a CONF's ack field of 0 must not acknowledge them.
    Feed(link, LinkMessage(kConfMessage), 3);
    EXPECT_EQ(link.Unacknowledged(), 2u);
    const std::vector<Packet> sent = Decode(link.TakeOutput());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(Is(sent[0], kConfRespMessage));
    EXPECT_EQ(sent[0].ack, 0);  // as in the known-answer vector
}

// ---------------------------------------------------------------------------
// A link that knows its line: 9600 bit/s, 11 bits a byte, acks waiting 20 ms.

constexpr LinkTiming kLine9600{ByteTimeUs(9600, 11), 20};

TimeMs WireMs(size_t bytes) {
    // Converts a byte count to whole milliseconds, rounding up; for example 2500 µs becomes 3 ms.
    // The tests expect the link's deadlines to match this rounding.
    return (bytes * kLine9600.byteTimeUs + 999) / 1000;
}

TEST(LinkTimingTest, RetransmissionTimerStartsWhenTheFrameHasLeftTheLine) {
    // A one-word write, and one of 255 words (about 0.6 s on the wire).
    for (size_t payload : {24u, 526u}) {
        SCOPED_TRACE(payload);
        Link link(0, kLine9600);
        BringUp(link, 0);
        ASSERT_TRUE(link.Send(kChannelChipCommand, Bytes(payload, 0x11), 1000));
        // The deadline is the Send time, plus the time all output bytes take to cross the line,
        // plus the resend interval.
        const TimeMs due = 1000 + WireMs(link.TakeOutput().size()) + kResendIntervalMs;
        EXPECT_EQ(link.NextDeadline(), due);
        link.Poll(due - 1);
        EXPECT_TRUE(link.TakeOutput().empty());
        link.Poll(due);
        EXPECT_EQ(Decode(link.TakeOutput()).size(), 1u);
    }
}

TEST(LinkTimingTest, FrameQueuedBehindAnotherLeavesAfterIt) {
    Link link(0, kLine9600);
    BringUp(link, 0);
    ASSERT_TRUE(link.Send(kChannelChipCommand, Bytes(526, 0x11), 1000));
    // The second frame starts only after the first has left the line. The timer, which runs from
    // the last transmission, therefore ends after both frames' wire time plus the interval, still
    // counted from 1000.
    ASSERT_TRUE(link.Send(kChannelChipCommand, {0x22}, 1001));
    EXPECT_EQ(link.NextDeadline(), 1000 + WireMs(link.TakeOutput().size()) + kResendIntervalMs);
}

TEST(LinkTimingTest, AFrameComingInHoldsTheRetransmission) {
    Link link(0, kLine9600);
    BringUp(link, 0);
    ASSERT_TRUE(link.Send(kChannelChipCommand, {0x01}, 0));
    const TimeMs due = link.NextDeadline();
    link.TakeOutput();
    // The peer's long answer, carrying the ack, arrives in two halves.
    const Bytes answer = EncodeFrame(Reliable(0, 1, Bytes(526, 0x33)));
    const size_t half = answer.size() / 2;
    // Half a frame arriving 10 ms before the deadline pushes the retransmission to that arrival
    // time plus the resend interval, so the Poll at the old deadline sends nothing.
    link.Receive(answer.data(), half, due - 10);
    EXPECT_EQ(link.NextDeadline(), due - 10 + kResendIntervalMs);
    link.Poll(due);
    EXPECT_TRUE(link.TakeOutput().empty());
    // The second half completes the frame 200 ms after the old deadline. Its ack 1 covers our seq
    // 0, and its payload is delivered.
    link.Receive(answer.data() + half, answer.size() - half, due + 200);
    EXPECT_EQ(link.Unacknowledged(), 0u);
    EXPECT_EQ(link.TakeDelivered().size(), 1u);
}

TEST(LinkTimingTest, OwedAckRidesOnAPacketWithinTheDelayOrGoesAloneAfterIt) {
    struct Case {
        const char* name;
        TimeMs replyAfterMs;  // kNever: no reply
        size_t ackOnlyPackets;
    } cases[] = {{"reply at once", 0, 0},
                 {"reply within the delay", 19, 0},
                 {"reply after the delay", 25, 1},
                 {"no reply", kNever, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link(0, kLine9600);
        BringUp(link, 0);
        Feed(link, Reliable(0, 0, {7}), 1000);
        // The ack may wait 20 ms (ackDelayMs) after the packet arrives, hoping to ride on a reply.
        EXPECT_EQ(link.NextDeadline(), 1000 + kLine9600.ackDelayMs);
        size_t ackOnly = 0;
        for (TimeMs now = 1000; now <= 1100; ++now) {
            // A reply at 0 or 19 ms falls inside the delay and carries ack 1. At 25 ms, or with no
            // reply, the ack-only packet has already gone at 1020.
            if (c.replyAfterMs != kNever && now == 1000 + c.replyAfterMs) {
                ASSERT_TRUE(link.Send(kChannelChipCommand, {8}, now));
            }
            link.Poll(now);
            for (const Packet& packet : Decode(link.TakeOutput())) {
                if (IsAckOnly(packet)) {
                    EXPECT_EQ(now, 1000 + kLine9600.ackDelayMs);
                    ++ackOnly;
                } else {
                    EXPECT_EQ(packet.ack, 1);
                }
            }
        }
        EXPECT_EQ(ackOnly, c.ackOnlyPackets);
        // In every case the owed ack has been sent one way or the other by 1100.
        EXPECT_FALSE(link.AckOwed());
    }
}

// ---------------------------------------------------------------------------
// Two links, a host and a chip, on a virtual line with scripted faults. The
// chip answers each payload in the same loop turn, as the adapter does.

enum class Fault { Pass, Drop, Corrupt, Duplicate };
using FaultScript = std::function<Fault(const Packet&)>;

Fault PassAll(const Packet&) {
    return Fault::Pass;
}

// The occurrence-th frame (1-based) that matches gets the fault.
FaultScript Nth(std::function<bool(const Packet&)> match, int occurrence, Fault fault) {
    // The counter lives in a shared_ptr because the lambda is not mutable and every copy of the
    // FaultScript must count together.
    auto seen = std::make_shared<int>(0);
    return [=](const Packet& packet) {
        // match is checked first, so only matching frames advance the count. The fault hits only
        // the occurrence-th match; later matches pass.
        if (match(packet) && ++*seen == occurrence) return fault;
        return Fault::Pass;
    };
}

FaultScript EveryNth(int n, Fault fault) {
    auto seen = std::make_shared<int>(0);
    // Every frame counts whatever its content, so n = 1 hits every frame and n = 3 every third.
    return [=](const Packet&) { return ++*seen % n == 0 ? fault : Fault::Pass; };
}

std::function<bool(const Packet&)> ReliableSeq(uint8_t seq) {
    return [=](const Packet& p) { return p.reliable && p.seq == seq; };
}

Bytes Response(const Bytes& request) {
    // Appending 0xEE to the request lets the exactly-once check pair each answer with its request.
    Bytes response = request;
    response.push_back(0xEE);
    return response;
}

class VirtualLine {
public:
    // Both links start at time 0, so both owe their first SYNC on the first Turn.
    Link host{0};
    Link chip{0};
    // The single clock both sides use. Only RunUntil and the tests move it forward.
    TimeMs now = 0;
    FaultScript toChip = PassAll;
    FaultScript toHost = PassAll;
    std::vector<Bytes> chipGot;
    std::vector<Bytes> hostGot;

    // One loop turn of each side, as their owners run it.
    void Turn() {
        // The host reads what the chip wrote in the previous Turn.
        host.Receive(toHostLine_.data(), toHostLine_.size(), now);
        toHostLine_.clear();
        for (const Delivered& d : host.TakeDelivered()) hostGot.push_back(d.payload);
        host.Poll(now);
        PutOnLine(host.TakeOutput(), toChip, toChipLine_);

        // The chip reads within the same Turn what the host just wrote. Its answers, queued before
        // chip.Poll, reach the host at the start of the next Turn.
        chip.Receive(toChipLine_.data(), toChipLine_.size(), now);
        toChipLine_.clear();
        for (const Delivered& d : chip.TakeDelivered()) {
            chipGot.push_back(d.payload);
            // Each answer goes on the channel its request came on, and Send must succeed.
            EXPECT_TRUE(chip.Send(d.channel, Response(d.payload), now));
        }
        chip.Poll(now);
        PutOnLine(chip.TakeOutput(), toHost, toHostLine_);
    }

    // Loop turns until done or the limit; the clock jumps to the next
    // deadline once the line is quiet.
    bool RunUntil(const std::function<bool()>& done, TimeMs limit) {
        for (int turns = 0; turns < 10000; ++turns) {
            Turn();
            if (done()) return true;
            // While bytes are still on either line, keep turning without moving the clock.
            if (!toHostLine_.empty() || !toChipLine_.empty()) continue;
            const TimeMs next = std::min(host.NextDeadline(), chip.NextDeadline());
            // A deadline at or before now is handled by the next Turn, so the clock never moves
            // backwards. If both deadlines are kNever, next exceeds any finite limit and the run
            // ends unfinished.
            if (next > now) {
                if (next > limit) return false;
                now = next;
            }
        }
        // 10000 turns without finishing and without passing the limit means the links keep asking
        // to run at the same moment.
        ADD_FAILURE() << "the links keep asking to run at " << now;
        return false;
    }

    bool BothUpWithin(TimeMs duration) {
        // A duration of 0 means the handshake must finish without any jump of the clock.
        return RunUntil([&] { return host.IsUp() && chip.IsUp(); }, now + duration);
    }

    // The host sends requests one at a time, as the library does.
    void Exchange(int count) {
        for (int i = 0; i < count; ++i) {
            const Bytes request = NumberedRequest(requests_++);
            ASSERT_TRUE(host.Send(kChannelChipCommand, request, now)) << "request " << i;
            // Waiting for this answer before sending the next keeps one request in flight at a
            // time.
            const size_t want = hostGot.size() + 1;
            ASSERT_TRUE(RunUntil([&] { return hostGot.size() >= want; }, now + 5000))
                << "request " << i << " not answered";
        }
    }

    // Every request delivered exactly once and in order, and so every answer.
    void ExpectExactlyOnceInOrder() const {
        // Sizes are asserted first, so the loop never indexes past either vector.
        ASSERT_EQ(chipGot.size(), requests_);
        ASSERT_EQ(hostGot.size(), requests_);
        for (size_t i = 0; i < requests_; ++i) {
            EXPECT_EQ(chipGot[i], NumberedRequest(i)) << i;
            EXPECT_EQ(hostGot[i], Response(NumberedRequest(i))) << i;
        }
    }

    bool SettleWithin(TimeMs duration) {
        // Settled means neither side has anything left to retransmit.
        return RunUntil([&] { return host.Unacknowledged() == 0 && chip.Unacknowledged() == 0; },
                        now + duration);
    }

private:
    static Bytes NumberedRequest(size_t n) {
        // The request number goes in two bytes, low byte first, so the first 65536 requests are
        // all distinct.
        return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    }

    static void PutOnLine(const Bytes& bytes, const FaultScript& script, Bytes& line) {
        // The link's output is whole frames, each 0xC0 ... 0xC0.
        size_t start = 0;
        while (start < bytes.size()) {
            // The search starts after the opening 0xC0, so a frame's own opening delimiter is not
            // taken as its end.
            const auto close = std::find(bytes.begin() + start + 1, bytes.end(), 0xC0);
            ASSERT_NE(close, bytes.end());
            Bytes frame(bytes.begin() + start, close + 1);
            start = static_cast<size_t>(close - bytes.begin()) + 1;
            // The decoded packet only tells the script what the frame is; the line always receives
            // the frame's bytes.
            const std::vector<Packet> packets = Decode(frame);
            ASSERT_EQ(packets.size(), 1u);
            switch (script(packets[0])) {
                case Fault::Pass:
                    break;
                case Fault::Drop:
                    frame.clear();
                    break;
                case Fault::Corrupt:
                    // Flipping the lowest bit of the middle byte leaves both delimiters in place.
                    frame[frame.size() / 2] ^= 0x01;
                    break;
                case Fault::Duplicate: {
                    const Bytes once = frame;
                    // The two copies go back to back, each with its own delimiters.
                    frame.insert(frame.end(), once.begin(), once.end());
                } break;
            }
            line.insert(line.end(), frame.begin(), frame.end());
        }
    }

    // Bytes wait here until the other side's Receive in Turn.
    Bytes toChipLine_;
    Bytes toHostLine_;
    // Counts the requests Exchange has sent. It numbers each request and sets the totals the
    // exactly-once check expects.
    size_t requests_ = 0;
};

TEST(LinkPairTest, ComesUpAtOnceOnAClearLine) {
    VirtualLine line;
    ASSERT_TRUE(line.BothUpWithin(0));
    line.Exchange(1);
    // The clock never moved, so no step of the handshake or exchange had to wait for a timer.
    EXPECT_EQ(line.now, 0u);  // no built-in delay anywhere
    line.ExpectExactlyOnceInOrder();
}

TEST(LinkPairTest, SequenceNumbersWrapPastSeven) {
    VirtualLine line;
    ASSERT_TRUE(line.BothUpWithin(0));
    // Twenty exchanges run each side's seq counter past 7 and back through 0 twice.
    line.Exchange(20);
    line.ExpectExactlyOnceInOrder();
    ASSERT_TRUE(line.SettleWithin(0));
}

TEST(LinkPairTest, FullWindowInFlightIsDeliveredInOrder) {
    VirtualLine line;
    ASSERT_TRUE(line.BothUpWithin(0));
    // Only the first transmission of seq 0 is dropped; its retransmission passes.
    line.toChip = Nth(ReliableSeq(0), 1, Fault::Drop);  // the first of the four
    for (uint8_t i = 0; i < kWindow; ++i) {
        ASSERT_TRUE(line.host.Send(kChannelChipCommand, {i}, line.now));
    }
    EXPECT_FALSE(line.host.Send(kChannelChipCommand, {9}, line.now));
    // The chip drops seqs 1 to 3 because they follow a gap, so at 250 the host resends all four.
    ASSERT_TRUE(line.RunUntil([&] { return line.hostGot.size() == kWindow; }, 1000));
    EXPECT_EQ(line.now, 250u);  // one retransmission of all four
    for (uint8_t i = 0; i < kWindow; ++i) EXPECT_EQ(line.chipGot[i], Bytes{i});
}

struct EstablishmentFault {
    const char* name;
    bool towardChip;
    const uint8_t* message;
    Fault fault;
};

void PrintTo(const EstablishmentFault& c, std::ostream* os) {
    *os << c.name;
}

class LinkEstablishmentFaultTest : public ::testing::TestWithParam<EstablishmentFault> {};

TEST_P(LinkEstablishmentFaultTest, LinkStillComesUp) {
    const EstablishmentFault& c = GetParam();
    VirtualLine line;
    // Copying to a local lets the lambda capture the pointer by value rather than through a
    // reference to the parameter.
    const uint8_t* message = c.message;
    FaultScript script = Nth(
        [=](const Packet& p) {
            return p.channel == kChannelLinkEstablishment &&
                   p.payload == Bytes(message, message + 4);
        },
        1, c.fault);
    (c.towardChip ? line.toChip : line.toHost) = script;
    // Up to 1000 ms leaves room for the 250 ms repeats of lost or corrupted announcements.
    ASSERT_TRUE(line.BothUpWithin(1000));
    line.Exchange(3);
    line.ExpectExactlyOnceInOrder();
}

std::vector<EstablishmentFault> EstablishmentFaults() {
    std::vector<EstablishmentFault> cases;
    const struct {
        const char* name;
        const uint8_t* message;
    } messages[] = {{"Sync", kSyncMessage},
                    {"SyncResp", kSyncRespMessage},
                    {"Conf", kConfMessage},
                    {"ConfResp", kConfRespMessage}};
    const struct {
        const char* name;
        Fault fault;
    } faults[] = {
        {"Lost", Fault::Drop}, {"Corrupted", Fault::Corrupt}, {"Doubled", Fault::Duplicate}};
    // The names are static because the test names keep their const char* after this function
    // returns. Reserving all 24 first means push_back never reallocates and moves strings whose
    // c_str() has already been stored.
    static std::vector<std::string> names;  // kept alive for the case names
    names.reserve(2 * 4 * 3);
    for (bool towardChip : {true, false}) {
        for (const auto& m : messages) {
            for (const auto& f : faults) {
                names.push_back(std::string(towardChip ? "ToChip" : "ToHost") + m.name + f.name);
                cases.push_back({names.back().c_str(), towardChip, m.message, f.fault});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkEstablishmentFaultTest,
                         ::testing::ValuesIn(EstablishmentFaults()),
                         [](const auto& info) { return std::string(info.param.name); });

struct DeliveryFault {
    const char* name;
    std::function<void(VirtualLine&)> script;
};

void PrintTo(const DeliveryFault& c, std::ostream* os) {
    *os << c.name;
}

class LinkDeliveryFaultTest : public ::testing::TestWithParam<DeliveryFault> {};

TEST_P(LinkDeliveryFaultTest, EveryRequestAndAnswerArrivesExactlyOnce) {
    VirtualLine line;
    ASSERT_TRUE(line.BothUpWithin(0));
    GetParam().script(line);
    // Twelve exchanges take seq past 7, so the faults on seq 1, 3 and 4 hit on either side of the
    // wrap.
    line.Exchange(12);  // seq wraps past 7 while the faults hit
    ASSERT_TRUE(line.SettleWithin(5000));
    line.ExpectExactlyOnceInOrder();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LinkDeliveryFaultTest,
    ::testing::Values(
        DeliveryFault{"RequestLost",
                      [](VirtualLine& l) { l.toChip = Nth(ReliableSeq(3), 1, Fault::Drop); }},
        DeliveryFault{"RequestCorrupted",
                      [](VirtualLine& l) { l.toChip = Nth(ReliableSeq(3), 1, Fault::Corrupt); }},
        DeliveryFault{"RequestDoubled",
                      [](VirtualLine& l) { l.toChip = Nth(ReliableSeq(3), 1, Fault::Duplicate); }},
        DeliveryFault{"RequestLostAfterWrap",
                      [](VirtualLine& l) { l.toChip = Nth(ReliableSeq(1), 2, Fault::Drop); }},
        DeliveryFault{"AnswerLost",
                      [](VirtualLine& l) { l.toHost = Nth(ReliableSeq(3), 1, Fault::Drop); }},
        DeliveryFault{"AnswerCorrupted",
                      [](VirtualLine& l) { l.toHost = Nth(ReliableSeq(3), 1, Fault::Corrupt); }},
        DeliveryFault{"AnswerDoubled",
                      [](VirtualLine& l) { l.toHost = Nth(ReliableSeq(3), 1, Fault::Duplicate); }},
        DeliveryFault{"AnswerAndItsRetransmissionLost",
                      [](VirtualLine& l) {
                          // Both scripts are called for every packet, so the second one's counter
                          // also sees the first seq 4. Together they drop the first and second
                          // frames with seq 4 toward the host.
                          auto first = Nth(ReliableSeq(4), 1, Fault::Drop);
                          auto second = Nth(ReliableSeq(4), 2, Fault::Drop);
                          l.toHost = [=](const Packet& p) {
                              const Fault a = first(p);
                              const Fault b = second(p);
                              return a != Fault::Pass ? a : b;
                          };
                      }},
        DeliveryFault{"AckOnlyLost",
                      [](VirtualLine& l) { l.toChip = Nth(IsAckOnly, 2, Fault::Drop); }},
        DeliveryFault{"LastAckOnlyLost",
                      [](VirtualLine& l) { l.toChip = Nth(IsAckOnly, 12, Fault::Drop); }},
        DeliveryFault{"EveryFrameDoubled",
                      [](VirtualLine& l) {
                          // Every frame in both directions arrives twice.
                          l.toChip = EveryNth(1, Fault::Duplicate);
                          l.toHost = EveryNth(1, Fault::Duplicate);
                      }},
        DeliveryFault{"EveryThirdFrameLostBothWays",
                      [](VirtualLine& l) {
                          l.toChip = EveryNth(3, Fault::Drop);
                          l.toHost = EveryNth(3, Fault::Drop);
                      }},
        DeliveryFault{"EveryFourthFrameCorruptedBothWays",
                      [](VirtualLine& l) {
                          l.toChip = EveryNth(4, Fault::Corrupt);
                          l.toHost = EveryNth(4, Fault::Corrupt);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkPairTest, LostRequestIsRetransmittedAfter250Ms) {
    VirtualLine line;
    ASSERT_TRUE(line.BothUpWithin(0));
    // The clock starts at 1000, so the retransmission lands at 1000 + 250.
    line.now = 1000;
    line.toChip = Nth(ReliableSeq(0), 1, Fault::Drop);
    line.Exchange(1);
    EXPECT_EQ(line.now, 1250u);
}

TEST(LinkPairTest, ChipRestartMidSessionIsSeenAndTheSessionGoesOn) {
    VirtualLine line;
    ASSERT_TRUE(line.BothUpWithin(0));
    // After five exchanges, each side's next outbound seq is 5.
    line.Exchange(5);  // both sides' seq at 5

    // A request is lost as the chip reboots; the chip comes back shy.
    line.toChip = Nth(ReliableSeq(5), 1, Fault::Drop);
    ASSERT_TRUE(line.host.Send(kChannelChipCommand, {0x55}, line.now));
    // One Turn puts seq 5 on the line, where it is dropped. The chip then restarts 300 ms later,
    // after the host's 250 ms retransmission was due, so the resend meets a Shy chip, which does
    // not deliver it.
    line.Turn();
    line.now += 300;
    line.chip.Restart(line.now);
    // Faults stop here, so the chip's SYNC and the rest of the handshake pass through.
    line.toChip = PassAll;

    ASSERT_TRUE(line.RunUntil([&] { return line.host.PeerRestarts() == 1; }, line.now + 1000));
    EXPECT_EQ(line.host.Unacknowledged(), 0u);  // the lost request died with the session
    ASSERT_TRUE(line.BothUpWithin(1000));
    // Restart on the chip's own side does not count as a peer restart for the chip.
    EXPECT_EQ(line.chip.PeerRestarts(), 0u);
    // Still 5 delivered: seq 5 was never delivered, neither before nor after the restart.
    EXPECT_EQ(line.chipGot.size(), 5u);

    line.Exchange(10);
    ASSERT_TRUE(line.SettleWithin(1000));
    EXPECT_EQ(line.chipGot.size(), 15u);
    EXPECT_EQ(line.hostGot.size(), 15u);
}

TEST(LinkPairTest, HostRestartIsSeenByTheChip) {
    VirtualLine line;
    ASSERT_TRUE(line.BothUpWithin(0));
    line.Exchange(3);
    line.host.Restart(line.now);
    ASSERT_TRUE(line.BothUpWithin(1000));
    // The restarted host's SYNC reaches a chip that was up, and the chip counts it once.
    EXPECT_EQ(line.chip.PeerRestarts(), 1u);
    line.Exchange(9);
    EXPECT_EQ(line.hostGot.size(), 12u);
}

}  // namespace
}  // namespace kestrune::link
