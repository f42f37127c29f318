// Arbitrary bytes off the wire into the frame decoder and a link: nothing
// may crash, and every packet taken must be one the encoder would produce.
#include <cstdlib>

#include "link/Link.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SamePacket(const link::Packet& a, const link::Packet& b) {
    return a.seq == b.seq && a.ack == b.ack && a.reliable == b.reliable && a.hasCrc == b.hasCrc &&
           a.channel == b.channel && a.payload == b.payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte splits the input, so frames also arrive in pieces.
    const size_t split = size > 0 ? data[0] % (size + 1) : 0;

    link::FrameDecoder decoder;
    std::vector<link::Packet> packets;
    decoder.Feed(data, split, packets);
    decoder.Feed(data + split, size - split, packets);
    for (const link::Packet& packet : packets) {
        Check(packet.payload.size() <= link::kMaxPayload);
        const std::vector<uint8_t> frame = link::EncodeFrame(packet);
        Check(!frame.empty());
        link::FrameDecoder again;
        std::vector<link::Packet> decoded;
        again.Feed(frame.data(), frame.size(), decoded);
        Check(decoded.size() == 1 && SamePacket(decoded[0], packet) && again.DroppedFrames() == 0);
    }

    // The same bytes into a link that is up, in two steps of time.
    link::Link peer(0);
    peer.Poll(0);
    static const uint8_t kUp[] = {
        0xC0, 0x40, 0x41, 0x00, 0x7E, 0xAC, 0xAF, 0xEF, 0xEE, 0xBB, 0x84, 0xC0,   // SYNC RESP
        0xC0, 0x40, 0x41, 0x00, 0x7E, 0xDE, 0xAD, 0xD0, 0xD0, 0x83, 0x58, 0xC0};  // CONF RESP
    peer.Receive(kUp, sizeof kUp, 0);
    Check(peer.IsUp());
    peer.Send(link::kChannelChipCommand, {1, 2, 3}, 0);
    peer.Receive(data, split, 10);
    peer.Send(link::kChannelChipCommand, {4}, 10);
    peer.Poll(10);
    peer.Receive(data + split, size - split, 300);
    peer.Poll(300);
    Check(peer.Unacknowledged() <= link::kWindow);
    Check(peer.NextDeadline() >= 10 || peer.State() != link::LinkState::Garrulous);
    link::FrameDecoder output;
    std::vector<link::Packet> sent;
    const std::vector<uint8_t> bytes = peer.TakeOutput();
    output.Feed(bytes.data(), bytes.size(), sent);
    Check(output.DroppedFrames() == 0);
    return 0;
}
