/*
 * Turns packets into delimited, byte-stuffed frames and back again. EncodeFrame builds a four-byte
 * header (seq, ack and flags; channel and the low length nibble; the high length bits; an inverted
 * byte sum), adds the payload and an optional wire CRC, then escapes every byte between two 0xC0
 * delimiters. FrameDecoder is a byte-at-a-time state machine: Feed unescapes into buffer_, Append
 * and DropFrame bound or discard it, and FinishFrame checks the header checksum, length and CRC
 * before it emits a Packet. The decoder's state lasts across Feed calls, so a frame may arrive
 * split over any number of them.
 */
#include "link/Frame.h"

#include <utility>

#include "link/Crc.h"

namespace kestrune::link {
namespace {

constexpr uint8_t kEnd = 0xC0;
constexpr uint8_t kEsc = 0xDB;
constexpr uint8_t kEscEnd = 0xDC;
constexpr uint8_t kEscEsc = 0xDD;

constexpr uint8_t kSeqMask = 0x07;
constexpr int kAckShift = 3;
constexpr uint8_t kCrcFlag = 0x40;
constexpr uint8_t kReliableFlag = 0x80;
constexpr uint8_t kChannelMask = 0x0F;

// The first three header bytes are summed, wrapped to eight bits and inverted: 0x01, 0x20 and 0x00
// sum to 0x21, giving 0xDE.
uint8_t HeaderChecksum(const uint8_t* header) {
    return static_cast<uint8_t>(~(header[0] + header[1] + header[2]));
}

void PutEscaped(std::vector<uint8_t>& out, uint8_t byte) {
    if (byte == kEnd) {
        out.push_back(kEsc);
        out.push_back(kEscEnd);
    } else if (byte == kEsc) {
        out.push_back(kEsc);
        out.push_back(kEscEsc);
    } else {
        out.push_back(byte);
    }
}

}  // namespace

std::vector<uint8_t> EncodeFrame(const Packet& packet) {
    const size_t length = packet.payload.size();
    // The 12-bit length field is split over bytes 1 and 2, so 4095 is its largest value; seq and
    // ack get three bits each.
    if (length > kMaxPayload || packet.seq > 7 || packet.ack > 7 || packet.channel > kChannelMask) {
        return {};
    }
    std::vector<uint8_t> raw;
    raw.reserve(kHeaderBytes + length + kCrcBytes);
    raw.push_back(static_cast<uint8_t>(packet.seq | (packet.ack << kAckShift) |
                                       (packet.hasCrc ? kCrcFlag : 0) |
                                       (packet.reliable ? kReliableFlag : 0)));
    // A length of 300 (0x12C) puts its low nibble 0xC in the high half of byte 1, and 0x12 in byte
    // 2.
    raw.push_back(static_cast<uint8_t>(packet.channel | ((length & 0x0F) << 4)));
    raw.push_back(static_cast<uint8_t>(length >> 4));
    raw.push_back(HeaderChecksum(raw.data()));
    raw.insert(raw.end(), packet.payload.begin(), packet.payload.end());
    if (packet.hasCrc) {
        // The CRC covers the header and payload before escaping, and the decoder checks it over
        // the same unescaped bytes.
        const uint16_t crc = WireCrc(raw.data(), raw.size());
        raw.push_back(static_cast<uint8_t>(crc >> 8));
        raw.push_back(static_cast<uint8_t>(crc & 0xFF));
    }

    std::vector<uint8_t> frame;
    // At worst every byte is escaped into two, plus the two delimiters, so this reserve is never
    // outgrown.
    frame.reserve(raw.size() * 2 + 2);
    frame.push_back(kEnd);
    for (uint8_t byte : raw) PutEscaped(frame, byte);
    frame.push_back(kEnd);
    return frame;
}

void FrameDecoder::Feed(const uint8_t* data, size_t size, std::vector<Packet>& out) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        // Every 0xC0 ends what came before and opens the next frame, so a
        // lost delimiter costs one frame, not two.
        if (byte == kEnd) {
            if (state_ == State::InFrame) {
                FinishFrame(out);
            } else if (state_ == State::Escape) {
                // An escape cut off by a delimiter counts as a dropped frame; the Discard state
                // that DropFrame sets is overwritten just below.
                DropFrame();
            }
            buffer_.clear();
            state_ = State::InFrame;
            continue;
        }
        switch (state_) {
            // The decoder is Idle only before the first 0xC0 and after Reset. Bytes arriving here,
            // or in Discard, are thrown away until the next delimiter.
            case State::Idle:
            case State::Discard:
                break;
            case State::InFrame:
                if (byte == kEsc) {
                    state_ = State::Escape;
                } else {
                    Append(byte);
                }
                break;
            case State::Escape:
                if (byte == kEscEnd) {
                    state_ = State::InFrame;
                    Append(kEnd);
                } else if (byte == kEscEsc) {
                    state_ = State::InFrame;
                    Append(kEsc);
                } else {
                    // Any byte after 0xDB other than the two escape codes makes the whole frame
                    // bad.
                    DropFrame();
                }
                break;
        }
    }
}

void FrameDecoder::Reset() {
    state_ = State::Idle;
    buffer_.clear();
}

void FrameDecoder::Append(uint8_t byte) {
    // The buffer holds exactly one maximal frame (4 + 4095 + 2 bytes), so one more byte means the
    // frame is longer than any valid one.
    if (buffer_.size() >= kMaxPacketBytes) {
        DropFrame();
        return;
    }
    buffer_.push_back(byte);
}

void FrameDecoder::DropFrame() {
    ++dropped_;
    buffer_.clear();
    state_ = State::Discard;
}

void FrameDecoder::FinishFrame(std::vector<Packet>& out) {
    if (buffer_.empty()) return;  // two 0xC0 in a row
    const uint8_t* raw = buffer_.data();
    const size_t size = buffer_.size();
    // The size is checked before raw[3] is read, so that read stays within the buffer.
    if (size < kHeaderBytes || HeaderChecksum(raw) != raw[3]) {
        ++dropped_;
        return;
    }
    const size_t length = static_cast<size_t>(raw[1] >> 4) | (static_cast<size_t>(raw[2]) << 4);
    const bool hasCrc = (raw[0] & kCrcFlag) != 0;
    // An exact size is required: extra trailing bytes and a short payload both drop the frame, and
    // the length field can never point past the buffer.
    if (size != kHeaderBytes + length + (hasCrc ? kCrcBytes : 0)) {
        ++dropped_;
        return;
    }
    if (hasCrc) {
        const uint16_t crc = WireCrc(raw, kHeaderBytes + length);
        // The CRC was sent high byte first, matching the order used in EncodeFrame.
        const uint16_t sent = static_cast<uint16_t>((raw[size - 2] << 8) | raw[size - 1]);
        if (crc != sent) {
            ++dropped_;
            return;
        }
    }
    Packet packet;
    packet.seq = raw[0] & kSeqMask;
    packet.ack = (raw[0] >> kAckShift) & kSeqMask;
    packet.reliable = (raw[0] & kReliableFlag) != 0;
    packet.hasCrc = hasCrc;
    packet.channel = raw[1] & kChannelMask;
    packet.payload.assign(raw + kHeaderBytes, raw + kHeaderBytes + length);
    out.push_back(std::move(packet));
}

}  // namespace kestrune::link
