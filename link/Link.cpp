/*
 * Drives one end of the link through three states: Shy sends SYNC, Curious (entered after SYNC
 * RESP) sends CONF, and Garrulous (entered after CONF RESP) carries reliable traffic. Incoming
 * bytes pass through the decoder to HandlePacket, which routes link messages, acks and reliable
 * packets. Every outgoing frame goes through Emit, which appends it to output_ and advances
 * lineFreeUs_ by the frame's wire time. Reliable packets get sequence numbers modulo 8 and wait in
 * unacked_ until an ack covers them; they are resent together on the resend timer.
 */
#include "link/Link.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrune::link {
namespace {

constexpr uint8_t kSeqModulo = 8;

// Seq 7 wraps to 0.
uint8_t NextSeq(uint8_t seq) {
    return static_cast<uint8_t>((seq + 1) % kSeqModulo);
}

bool IsMessage(const Packet& packet, const uint8_t (&message)[4]) {
    return packet.payload.size() == sizeof message &&
           std::memcmp(packet.payload.data(), message, sizeof message) == 0;
}

}  // namespace

Link::Link(TimeMs now, LinkTiming timing) : timing_(timing) {
    Enter(LinkState::Shy, now);
}

void Link::Receive(const uint8_t* data, size_t size, TimeMs now) {
    std::vector<Packet> packets;
    decoder_.Feed(data, size, packets);
    // This counts every packet that decodes, including those HandlePacket then ignores.
    packetsReceived_ += static_cast<uint32_t>(packets.size());
    for (const Packet& packet : packets) HandlePacket(packet, now);
    // The peer is busy sending a frame, and its ack may be in it: a
    // retransmission now would only queue behind it.
    if (timing_.byteTimeUs != 0 && !unacked_.empty() && decoder_.MidFrame()) {
        // The timer only ever moves later: with nextResend_ at 900 and now at 700 it becomes 950,
        // while a nextResend_ of 1000 stays as it is.
        nextResend_ = std::max(nextResend_, now + kResendIntervalMs);
    }
}

void Link::Poll(TimeMs now) {
    // Until the link is up, Poll does nothing but repeat SYNC or CONF every 250 ms.
    if (state_ != LinkState::Garrulous) {
        if (now >= nextAnnounce_) {
            SendLinkMessage(state_ == LinkState::Shy ? kSyncMessage : kConfMessage, now);
            nextAnnounce_ = now + kResendIntervalMs;
        }
        return;
    }
    if (!unacked_.empty() && now >= nextResend_) {
        // The whole window is resent in order, each packet carrying the current ack.
        for (const Packet& packet : unacked_) Transmit(packet, now);
        // The timer counts from when the last resent byte leaves the line; with byteTimeUs 0 that
        // moment is now.
        nextResend_ = LineFreeAt() + kResendIntervalMs;
    }
    // With ackDelayMs 0, an owed ack goes out at the next Poll.
    if (ackPending_ && now >= ackOwedSince_ + timing_.ackDelayMs) TransmitAckOnly(now);
}

bool Link::Send(uint8_t channel, std::vector<uint8_t> payload, TimeMs now) {
    if (!IsUp() || unacked_.size() >= kWindow || payload.size() > kMaxPayload || channel > 0x0F) {
        return false;
    }
    Packet packet;
    packet.seq = nextSeq_;
    packet.reliable = true;
    packet.channel = channel;
    packet.payload = std::move(payload);
    nextSeq_ = NextSeq(nextSeq_);
    unacked_.push_back(packet);
    // Held: the peer is not up before our CONF RESP. The timer still runs,
    // so a peer whose CONF never comes gets the packet all the same.
    if (!timing_.reliableAfterConfResp || confRespSent_) Transmit(std::move(packet), now);
    // Taking the max with now matters because LineFreeAt lies in the past when the line is idle.
    // The timer restarts for the whole window.
    nextResend_ = std::max(now, LineFreeAt()) + kResendIntervalMs;
    return true;
}

void Link::SendOwedAck(TimeMs now) {
    if (ackPending_) TransmitAckOnly(now);
}

std::vector<uint8_t> Link::TakeOutput() {
    // The exchange leaves the buffer empty, so each byte is handed out only once.
    return std::exchange(output_, {});
}

std::deque<Delivered> Link::TakeDelivered() {
    return std::exchange(delivered_, {});
}

void Link::Restart(TimeMs now) {
    decoder_.Reset();
    Enter(LinkState::Shy, now);
}

TimeMs Link::NextDeadline() const {
    if (state_ != LinkState::Garrulous) return nextAnnounce_;
    // With nothing unacknowledged, nextResend_ is ignored, and kNever is returned if no ack is
    // owed either.
    TimeMs deadline = unacked_.empty() ? kNever : nextResend_;
    if (ackPending_) deadline = std::min(deadline, ackOwedSince_ + timing_.ackDelayMs);
    return deadline;
}

void Link::Enter(LinkState state, TimeMs now) {
    state_ = state;
    // Curious is reached only from Shy, whose entry has already zeroed these fields, so Curious
    // keeps them as they are.
    if (state != LinkState::Curious) {
        nextSeq_ = 0;
        expectedSeq_ = 0;
        unacked_.clear();
        ackPending_ = false;
        nextResend_ = kNever;
    }
    if (state == LinkState::Shy) confRespSent_ = false;
    // Shy and Curious announce at the next Poll; Garrulous stops announcing.
    nextAnnounce_ = state == LinkState::Garrulous ? kNever : now;
}

void Link::HandlePacket(const Packet& packet, TimeMs now) {
    if (packet.reliable) {
        HandleReliable(packet, now);
    } else if (packet.channel == kChannelLinkEstablishment) {
        HandleLinkMessage(packet, now);
    } else if (packet.channel == kChannelAck && state_ == LinkState::Garrulous) {
        HandleAck(packet.ack, now);
    }
    // Unreliable packets on other channels carry nothing this link uses.
}

void Link::HandleLinkMessage(const Packet& packet, TimeMs now) {
    if (IsMessage(packet, kSyncMessage)) {
        if (state_ == LinkState::Garrulous) {
            // The peer has rebooted: whatever it had of this session is gone.
            ++peerRestarts_;
            Enter(LinkState::Shy, now);
        }
        SendLinkMessage(kSyncRespMessage, now);
        // The next Poll sends our SYNC or CONF at once instead of waiting for its timer.
        if (timing_.announceOnPeerSync && state_ != LinkState::Garrulous) nextAnnounce_ = now;
    } else if (IsMessage(packet, kSyncRespMessage)) {
        if (state_ == LinkState::Shy) Enter(LinkState::Curious, now);
    } else if (IsMessage(packet, kConfMessage)) {
        // Curious and Garrulous both answer CONF; Garrulous answers because the peer may have
        // missed our CONF RESP.
        if (state_ == LinkState::Shy) return;
        SendLinkMessage(kConfRespMessage, now);
        confRespSent_ = true;
        // The peer is not up yet: what it got of ours before this answer,
        // it dropped.
        if (timing_.reliableAfterConfResp && state_ == LinkState::Garrulous && !unacked_.empty()) {
            for (const Packet& unacked : unacked_) Transmit(unacked, now);
            nextResend_ = LineFreeAt() + kResendIntervalMs;
        }
    } else if (IsMessage(packet, kConfRespMessage)) {
        if (state_ == LinkState::Curious) Enter(LinkState::Garrulous, now);
    }
}

void Link::HandleReliable(const Packet& packet, TimeMs now) {
    // Reliable packets that arrive before the link is up get no ack, so the peer resends them.
    if (state_ != LinkState::Garrulous) return;
    HandleAck(packet.ack, now);
    // Packets out of order are not buffered: only the exact expected seq is delivered, so a later
    // one must come again.
    if (packet.seq == expectedSeq_) {
        delivered_.push_back(Delivered{packet.channel, packet.payload});
        expectedSeq_ = NextSeq(expectedSeq_);
    }
    // Duplicates and packets after a gap still tell the peer where we are.
    if (!ackPending_) ackOwedSince_ = now;
    ackPending_ = true;
}

void Link::HandleAck(uint8_t ack, TimeMs now) {
    if (unacked_.empty()) return;
    // With nextSeq_ 2 and 3 packets unacked, the oldest is (2+8-3)%8 = 7, so the outstanding seqs
    // are 7, 0 and 1. An ack of 1 then gives (1+8-7)%8 = 2, which removes 7 and 0 and leaves 1.
    const uint8_t oldest =
        static_cast<uint8_t>((nextSeq_ + kSeqModulo - unacked_.size()) % kSeqModulo);
    const size_t acknowledged = static_cast<size_t>((ack + kSeqModulo - oldest) % kSeqModulo);
    // Zero acknowledges nothing; more than outstanding is not an ack of ours.
    if (acknowledged == 0 || acknowledged > unacked_.size()) return;
    unacked_.erase(unacked_.begin(), unacked_.begin() + static_cast<long>(acknowledged));
    nextResend_ = unacked_.empty() ? kNever : std::max(now, LineFreeAt()) + kResendIntervalMs;
}

void Link::SendLinkMessage(const uint8_t (&message)[4], TimeMs now) {
    // The default Packet fields make this an unreliable packet with seq and ack 0.
    Packet packet;
    packet.channel = kChannelLinkEstablishment;
    packet.payload.assign(message, message + sizeof message);
    Emit(EncodeFrame(packet), now);
}

void Link::Transmit(Packet packet, TimeMs now) {
    // Every frame, resent ones included, carries expectedSeq_, so any transmission pays off an
    // owed ack.
    packet.ack = expectedSeq_;
    Emit(EncodeFrame(packet), now);
    ackPending_ = false;
}

void Link::TransmitAckOnly(TimeMs now) {
    Packet ackOnly;
    // This is an unreliable packet on channel 0 with no payload; the receiver acts on it only
    // while it is up.
    ackOnly.channel = kChannelAck;
    Transmit(std::move(ackOnly), now);
}

void Link::Emit(const std::vector<uint8_t>& frame, TimeMs now) {
    output_.insert(output_.end(), frame.begin(), frame.end());
    // A byte queued behind others leaves after them.
    lineFreeUs_ = std::max<uint64_t>(lineFreeUs_, now * 1000) +
                  static_cast<uint64_t>(frame.size()) * timing_.byteTimeUs;
}

TimeMs Link::LineFreeAt() const {
    // The result rounds up to whole milliseconds: 11740 µs gives 12.
    return (lineFreeUs_ + 999) / 1000;
}

}  // namespace kestrune::link
