/*
 * Simulates the serial line. Host writes are split into frames, counted per channel and faulted by
 * armed rules before delivery to the chip, which is then polled so its output returns the same way
 * into a host queue. Reads drain that queue; while it is empty they jump the virtual clock to the
 * chip's next deadline and poll again, until bytes appear or the wait runs out. Time therefore
 * advances only inside Read and Advance.
 */
#include "VirtualLine.h"

#include <algorithm>

namespace testengine_test {

namespace {

// A 0xC0 closes a frame only when it is not the frame's first byte; for C0 01 C0 C0 02 C0 this
// gives C0 01 C0 and C0 02 C0. Unterminated trailing bytes become a last frame.
std::vector<std::vector<uint8_t>> SplitFrames(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> frame;
    for (uint8_t byte : bytes) {
        frame.push_back(byte);
        if (byte == 0xC0 && frame.size() > 1) {
            frames.push_back(frame);
            frame.clear();
        }
    }
    if (!frame.empty()) frames.push_back(frame);
    return frames;
}

int ChannelOf(const std::vector<uint8_t>& frame) {
    link::FrameDecoder decoder;
    std::vector<link::Packet> packets;
    decoder.Feed(frame.data(), frame.size(), packets);
    // -1 for anything that does not decode to exactly one packet, such as noise or a corrupted
    // frame.
    return packets.size() == 1 ? packets[0].channel : -1;
}

// Flips one bit of a header or payload byte, never making or breaking a
// delimiter or an escape: the receiver sees a frame that fails its checks.
void Corrupt(std::vector<uint8_t>& frame) {
    // Skips the first and last bytes, the delimiters, as well as escape bytes and the byte after
    // each escape.
    for (size_t i = 1; i + 1 < frame.size(); ++i) {
        uint8_t byte = frame[i];
        if (byte == 0xC0 || byte == 0xDB || frame[i - 1] == 0xDB) continue;
        uint8_t flipped = byte ^ 0x01;
        // If flipping bit 0 would produce a delimiter or escape byte, bit 1 is flipped instead.
        if (flipped == 0xC0 || flipped == 0xDB) flipped = byte ^ 0x02;
        frame[i] = flipped;
        return;
    }
}

}  // namespace

bool VirtualLine::Write(const uint8_t* data, size_t size) {
    // A failing port refuses the write before it is counted or carried.
    if (portFails) return false;
    bytesFromHost += size;
    Carry(Direction::ToChip, std::vector<uint8_t>(data, data + size));
    // Polled immediately, so a reply the chip makes at once is already queued for the next read.
    chip_.Poll(now_);
    CollectFromChip();
    return true;
}

long VirtualLine::Read(uint8_t* buffer, size_t max, uint32_t waitMs) {
    if (portFails) return -1;
    ++reads;
    const link::TimeMs deadline = now_ + waitMs;
    while (toHost_.empty()) {
        // The chip was polled at now_ already; its next due time is later.
        link::TimeMs next = std::max(chip_.NextDeadline(), now_ + 1);
        if (next > deadline) {
            // A read that finds nothing returns 0 with the clock left exactly at its deadline.
            now_ = deadline;
            return 0;
        }
        now_ = next;
        chip_.Poll(now_);
        CollectFromChip();
    }
    size_t count = std::min(max, toHost_.size());
    std::copy_n(toHost_.begin(), count, buffer);
    toHost_.erase(toHost_.begin(), toHost_.begin() + static_cast<long>(count));
    return static_cast<long>(count);
}

void VirtualLine::Advance(link::TimeMs ms) {
    const link::TimeMs end = now_ + ms;
    for (;;) {
        link::TimeMs next = std::max(chip_.NextDeadline(), now_ + 1);
        if (next > end) break;
        now_ = next;
        chip_.Poll(now_);
        CollectFromChip();
    }
    now_ = end;
}

void VirtualLine::InjectToHost(const std::vector<uint8_t>& bytes) {
    toHost_.insert(toHost_.end(), bytes.begin(), bytes.end());
}

void VirtualLine::CollectFromChip() {
    Carry(Direction::ToHost, chip_.TakeOutput());
}

// Only the first rule whose per-rule count reaches nth handles a frame; later rules skip it
// without counting it. A frame that does not decode never matches a rule.
void VirtualLine::Carry(Direction direction, const std::vector<uint8_t>& bytes) {
    for (std::vector<uint8_t>& frame : SplitFrames(bytes)) {
        int channel = ChannelOf(frame);
        if (channel >= 0) ++framesSent_[direction == Direction::ToChip ? 0 : 1][channel];
        bool handled = false;
        for (ArmedRule& armed : rules_) {
            if (handled || armed.rule.direction != direction || armed.rule.channel != channel) {
                continue;
            }
            if (armed.seen++ != armed.rule.nth) continue;
            handled = true;
            ++faultsApplied;
            switch (armed.rule.fault) {
                case FrameFault::Drop:
                    break;
                case FrameFault::Corrupt:
                    Corrupt(frame);
                    Arrive(direction, frame);
                    break;
                case FrameFault::Duplicate:
                    Arrive(direction, frame);
                    Arrive(direction, frame);
                    break;
            }
        }
        if (!handled) Arrive(direction, frame);
    }
}

void VirtualLine::Arrive(Direction direction, const std::vector<uint8_t>& frame) {
    // A disconnected line loses the frame only after it has been counted and fault rules have seen
    // it.
    if (!connected) return;
    if (direction == Direction::ToChip) {
        chip_.Receive(frame.data(), frame.size(), now_);
    } else {
        toHost_.insert(toHost_.end(), frame.begin(), frame.end());
    }
}

}  // namespace testengine_test
