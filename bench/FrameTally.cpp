/*
 * Decodes the bytes of one direction into packets and sorts each one. A reliable packet is checked
 * against the next new sequence number. An empty packet on the acknowledgement channel counts as a
 * pure acknowledgement. SYNC or CONF resets the expected number to 0.
 */
#include "bench/FrameTally.h"

#include <algorithm>
#include <vector>

#include "link/Link.h"

namespace bench {
namespace {

bool Is(const link::Packet& packet, const uint8_t (&message)[4]) {
    return packet.payload.size() == 4 &&
           std::equal(packet.payload.begin(), packet.payload.end(), message);
}

}  // namespace

size_t FrameTally::Feed(const uint8_t* data, size_t size) {
    std::vector<link::Packet> packets;
    decoder_.Feed(data, size, packets);
    size_t reliable = 0;
    for (const link::Packet& packet : packets) {
        if (packet.reliable) {
            ++reliable;
            if (packet.seq == nextNewSeq_) {
                // Wraps after 7. After seq 7 the next new one is 0, so a second 7 counts as a
                // retransmission.
                nextNewSeq_ = static_cast<uint8_t>((nextNewSeq_ + 1) % 8);
            } else {
                ++counts_.retransmissions;
            }
        } else if (packet.channel == link::kChannelAck && packet.payload.empty()) {
            ++counts_.ackOnly;
        } else if (packet.channel == link::kChannelLinkEstablishment &&
                   (Is(packet, link::kSyncMessage) || Is(packet, link::kConfMessage))) {
            // Only a side that is (re)establishing the link sends SYNC or
            // CONF, and it starts again from seq 0.
            nextNewSeq_ = 0;
        }
    }
    return reliable;
}

}  // namespace bench
