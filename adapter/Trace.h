#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "link/Frame.h"
#include "link/Link.h"

namespace adapter {

// A readable log of what crosses the line: frames in both directions, chip
// commands with their results, mode changes, reboots and injected faults.
// One line an event, stamped with the adapter's clock in seconds. Values of
// the PIN code and its linked keys are never written out.
class Trace {
public:
    enum class Direction { Received, Sent };

    // out may be null: then nothing is written.
    explicit Trace(std::FILE* out) : out_(out) {}

    void Note(link::TimeMs now, const std::string& text);
    // Data-mode bytes, printable ones as they are.
    void Data(link::TimeMs now, const uint8_t* data, size_t size);
    // Decodes the bytes on their own, apart from the link's decoder.
    void Frames(link::TimeMs now, Direction direction, const uint8_t* data, size_t size);
    // A request PDU and the response PDU (empty when there is none).
    void Command(link::TimeMs now, const std::vector<uint8_t>& request,
                 const std::vector<uint8_t>& response, bool hostController);

    static std::string DescribePacket(const link::Packet& packet);
    static std::string DescribeCommand(const std::vector<uint8_t>& request,
                                       const std::vector<uint8_t>& response);

private:
    std::FILE* out_;
    link::FrameDecoder received_;
    link::FrameDecoder sent_;
};

}  // namespace adapter
