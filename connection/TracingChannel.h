// -v: a session's channel that shows every frame it carries, decoded, with
// the words of secret keys (the PIN, the pairing keys) hidden.
#pragma once

#include <functional>
#include <string>

#include "link/Frame.h"
#include "testengine/ByteChannel.h"

namespace connection {

// "> " for what the host sends, "< " for what the chip sends.
std::string DescribePacket(const link::Packet& packet, bool fromHost);

class TracingChannel : public testengine::ByteChannel {
public:
    using Trace = std::function<void(const std::string&)>;
    TracingChannel(testengine::ByteChannel& inner, Trace trace)
        : inner_(inner), trace_(std::move(trace)) {}
    bool Write(const uint8_t* data, size_t size) override;
    long Read(uint8_t* buffer, size_t max, uint32_t waitMs) override;

private:
    void Show(link::FrameDecoder& decoder, const uint8_t* data, size_t size, bool fromHost);

    testengine::ByteChannel& inner_;
    Trace trace_;
    link::FrameDecoder sent_;
    link::FrameDecoder received_;
};

}  // namespace connection
