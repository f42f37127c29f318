#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "link/Frame.h"

namespace kestrune::link {

// Milliseconds on a monotonic clock that the caller owns; the link never
// reads a clock itself.
using TimeMs = uint64_t;
constexpr TimeMs kNever = UINT64_MAX;
constexpr TimeMs kResendIntervalMs = 250;  // SYNC, CONF and retransmission
constexpr size_t kWindow = 4;              // unacknowledged reliable packets

enum class LinkState { Shy, Curious, Garrulous };

// Link-establishment messages: payloads of unreliable channel-1 packets.
inline constexpr uint8_t kSyncMessage[4] = {0xDA, 0xDC, 0xED, 0xED};
inline constexpr uint8_t kSyncRespMessage[4] = {0xAC, 0xAF, 0xEF, 0xEE};
inline constexpr uint8_t kConfMessage[4] = {0xAD, 0xEF, 0xAC, 0xED};
inline constexpr uint8_t kConfRespMessage[4] = {0xDE, 0xAD, 0xD0, 0xD0};

// How the link meets its line. The defaults keep no time for the line: a
// frame is taken to be gone once it is queued, and an owed ack goes out in
// an ack-only packet at the next Poll.
struct LinkTiming {
    // Wire time of one byte; the retransmission timer runs from when a
    // frame's last byte has left, and bytes of a frame coming in hold it.
    uint32_t byteTimeUs = 0;
    // How long an owed ack waits for a reliable packet to ride on.
    TimeMs ackDelayMs = 0;
    // Before the link is up, a SYNC of the peer's brings our own SYNC or
    // CONF out at once rather than at its 250 ms timer: a shy peer has
    // ignored a CONF, and may have missed a SYNC, sent before it spoke.
    bool announceOnPeerSync = false;
    // The peer goes up on our CONF RESP and drops a reliable packet that
    // comes before it, which would then wait for the 250 ms timer: one sent
    // before we have answered the peer's CONF waits for that answer, and a
    // CONF of the peer's while we are up (it missed our answer) brings our
    // unacknowledged packets again right behind the new CONF RESP.
    bool reliableAfterConfResp = false;
};

// A byte's wire time at bitRate bit/s with bitsPerByte bits a byte.
constexpr uint32_t ByteTimeUs(uint32_t bitRate, uint32_t bitsPerByte) {
    return bitRate == 0 ? 0
                        : static_cast<uint32_t>((1000000ull * bitsPerByte + bitRate - 1) / bitRate);
}

struct Delivered {
    uint8_t channel = 0;
    std::vector<uint8_t> payload;
};

// One side of the serial link: link establishment and reliable delivery.
// The same machine runs on the host and on the chip. The owner loops:
//   Receive(bytes, now)   with what came off the wire
//   TakeDelivered()       reliable payloads, in order, exactly once
//   Send(...)             replies, so that acks ride on them
//   Poll(now)             timers and prompt acks
//   TakeOutput()          bytes to put on the wire
//   NextDeadline()        when Poll must run again at the latest
class Link {
public:
    // Starts in shy; the first Poll sends SYNC at once.
    explicit Link(TimeMs now = 0, LinkTiming timing = {});

    void Receive(const uint8_t* data, size_t size, TimeMs now);
    void Poll(TimeMs now);

    // Queues a reliable packet. False when the link is not up or the window
    // of kWindow unacknowledged packets is full (or the payload is above
    // kMaxPayload, or the channel above 15).
    bool Send(uint8_t channel, std::vector<uint8_t> payload, TimeMs now);

    std::vector<uint8_t> TakeOutput();
    std::deque<Delivered> TakeDelivered();

    // Sends an owed ack in an ack-only packet now, without its delay.
    void SendOwedAck(TimeMs now);

    // Back to shy: the next Poll sends SYNC (used at start-up and reboot).
    void Restart(TimeMs now);

    LinkState State() const { return state_; }
    bool IsUp() const { return state_ == LinkState::Garrulous; }
    // Reliable packets sent and not yet acknowledged.
    size_t Unacknowledged() const { return unacked_.size(); }
    // An ack is owed and no packet has carried it yet.
    bool AckOwed() const { return ackPending_; }
    // Counts how often the peer restarted (SYNC while garrulous).
    uint32_t PeerRestarts() const { return peerRestarts_; }
    // Counts the valid packets received, of any kind: the peer is alive.
    uint32_t PacketsReceived() const { return packetsReceived_; }
    TimeMs NextDeadline() const;

private:
    void Enter(LinkState state, TimeMs now);
    void HandlePacket(const Packet& packet, TimeMs now);
    void HandleLinkMessage(const Packet& packet, TimeMs now);
    void HandleReliable(const Packet& packet, TimeMs now);
    void HandleAck(uint8_t ack, TimeMs now);
    void SendLinkMessage(const uint8_t (&message)[4], TimeMs now);
    // Puts the packet on the wire with the current ack.
    void Transmit(Packet packet, TimeMs now);
    void TransmitAckOnly(TimeMs now);
    void Emit(const std::vector<uint8_t>& frame, TimeMs now);
    // When the last byte queued so far has left the line.
    TimeMs LineFreeAt() const;

    LinkTiming timing_;
    LinkState state_ = LinkState::Shy;
    FrameDecoder decoder_;
    std::vector<uint8_t> output_;
    std::deque<Delivered> delivered_;
    std::deque<Packet> unacked_;  // oldest first
    uint8_t nextSeq_ = 0;         // seq of the next reliable packet sent
    uint8_t expectedSeq_ = 0;     // seq expected next from the peer
    bool ackPending_ = false;     // an ack is owed and nothing carried it yet
    bool confRespSent_ = false;   // since shy: the peer may be up
    TimeMs ackOwedSince_ = 0;
    TimeMs nextAnnounce_ = 0;  // next SYNC or CONF
    TimeMs nextResend_ = kNever;
    uint64_t lineFreeUs_ = 0;
    uint32_t peerRestarts_ = 0;
    uint32_t packetsReceived_ = 0;
};

}  // namespace kestrune::link

// POSIX declares a function ::link, so the namespace cannot sit at global
// scope; this keeps `link::` usable wherever <unistd.h> is included too.
using namespace kestrune;
