#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrune::link {

constexpr uint8_t kChannelAck = 0;
constexpr uint8_t kChannelLinkEstablishment = 1;
constexpr uint8_t kChannelChipCommand = 2;
constexpr uint8_t kChannelHostController = 5;
constexpr size_t kMaxPayload = 4095;
constexpr size_t kHeaderBytes = 4;
constexpr size_t kCrcBytes = 2;
constexpr size_t kMaxPacketBytes = kHeaderBytes + kMaxPayload + kCrcBytes;

struct Packet {
    uint8_t seq = 0;  // 0-7; 0 in unreliable packets
    uint8_t ack = 0;  // 0-7: the seq the sender expects next
    bool reliable = false;
    bool hasCrc = true;  // senders always add it; receivers accept both
    uint8_t channel = 0;
    std::vector<uint8_t> payload;
};

// Header, payload and CRC, escaped and framed by 0xC0 on both sides.
// Empty when the packet cannot be framed (payload above kMaxPayload,
// seq, ack or channel out of range).
std::vector<uint8_t> EncodeFrame(const Packet& packet);

// Reassembles packets from a byte stream. Noise, broken escapes, bad header
// checksums, bad CRCs and length mismatches drop the frame silently; the
// next good frame is still taken.
class FrameDecoder {
public:
    // Feeds bytes; complete, valid packets are appended to out.
    void Feed(const uint8_t* data, size_t size, std::vector<Packet>& out);
    void Reset();
    // Frames dropped so far (for traces and tests). Noise after a frame
    // counts as one: every 0xC0 opens a frame, so it cannot be told apart
    // from a frame whose start was lost.
    size_t DroppedFrames() const { return dropped_; }
    // Bytes of a frame have come in and its end has not.
    bool MidFrame() const { return state_ == State::Escape || !buffer_.empty(); }

private:
    // Discard: the frame in progress is already known bad; wait for 0xC0.
    enum class State { Idle, InFrame, Escape, Discard };
    void Append(uint8_t byte);
    void DropFrame();
    void FinishFrame(std::vector<Packet>& out);

    State state_ = State::Idle;
    std::vector<uint8_t> buffer_;  // unescaped, never above kMaxPacketBytes
    size_t dropped_ = 0;
};

}  // namespace kestrune::link

// POSIX declares a function ::link, so the namespace cannot sit at global
// scope; this keeps `link::` usable wherever <unistd.h> is included too.
using namespace kestrune;
