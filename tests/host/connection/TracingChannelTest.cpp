#include "connection/TracingChannel.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "link/Pdu.h"

namespace {

// Takes what is written; hands out what the test queued for reading.
class MemoryChannel : public testengine::ByteChannel {
public:
    bool Write(const uint8_t* data, size_t size) override {
        written.insert(written.end(), data, data + size);
        return true;
    }
    long Read(uint8_t* buffer, size_t max, uint32_t) override {
        size_t n = std::min(max, incoming.size());
        std::copy_n(incoming.begin(), n, buffer);
        incoming.erase(incoming.begin(), incoming.begin() + static_cast<long>(n));
        return static_cast<long>(n);
    }
    std::vector<uint8_t> written;
    std::deque<uint8_t> incoming;
};

std::vector<uint8_t> ChipCommandFrame(const link::Pdu& pdu, uint8_t seq) {
    link::Packet packet;
    packet.reliable = true;
    packet.seq = seq;
    packet.channel = link::kChannelChipCommand;
    packet.payload = link::EncodePdu(pdu);
    return link::EncodeFrame(packet);
}

struct Traced {
    MemoryChannel inner;
    std::vector<std::string> lines;
    connection::TracingChannel channel{inner,
                                       [this](const std::string& line) { lines.push_back(line); }};
    std::string All() const {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }
};

TEST(TracingChannel, PinWordsNeverShowEitherWay) {
    Traced traced;
    // "4711" as a PIN, and the chip's answer to a read of it.
    const uint16_t pin[] = {0x0034, 0x0037, 0x0031, 0x0031};
    std::vector<uint8_t> request =
        ChipCommandFrame(link::MakePsWriteRequest(7, 0x0294, 1, pin, 4), 0);
    ASSERT_TRUE(traced.channel.Write(request.data(), request.size()));
    EXPECT_EQ(traced.inner.written, request);

    link::Pdu answer;
    answer.type = link::kGetResp;
    answer.seqno = 8;
    answer.varid = link::kVarPs;
    answer.payload = {0x0294, 4, 7, 0x0034, 0x0037, 0x0031, 0x0031};
    std::vector<uint8_t> response = ChipCommandFrame(answer, 0);
    // Split in two reads: frames are put together across reads.
    traced.inner.incoming.assign(response.begin(), response.end());
    uint8_t buffer[8];
    std::vector<uint8_t> got;
    while (long n = traced.channel.Read(buffer, sizeof buffer, 0)) {
        got.insert(got.end(), buffer, buffer + n);
    }
    EXPECT_EQ(got, response);

    ASSERT_EQ(traced.lines.size(), 2u) << traced.All();
    EXPECT_EQ(traced.lines[0],
              "> ch2 seq 0 ack 0 PS SETREQ seqno 7 key 0294 length 4 stores 0001: (4 words "
              "hidden)");
    EXPECT_EQ(traced.lines[1],
              "< ch2 seq 0 ack 0 PS GETRESP seqno 8 status 0 key 0294 length 4 stores 0007: (4 "
              "words hidden)");
    EXPECT_EQ(traced.All().find("0034"), std::string::npos);
}

TEST(TracingChannel, OtherKeysShowTheirWordsAndLinkMessagesTheirNames) {
    const struct {
        link::Packet packet;
        bool fromHost;
        const char* text;
    } cases[] = {
        {{0, 0, false, true, link::kChannelLinkEstablishment, {0xDA, 0xDC, 0xED, 0xED}},
         true,
         "> SYNC"},
        {{0, 0, false, true, link::kChannelLinkEstablishment, {0xDE, 0xAD, 0xD0, 0xD0}},
         false,
         "< CONF RESP"},
        {{0, 3, false, true, link::kChannelAck, {}}, false, "< ack 3"},
        {{1, 1, true, true, link::kChannelChipCommand,
          link::EncodePdu(
              link::MakePsWriteRequest(2, 0x01C2, 1, std::vector<uint16_t>{0x0880}.data(), 1))},
         true,
         "> ch2 seq 1 ack 1 PS SETREQ seqno 2 key 01c2 length 1 stores 0001: 0880"},
        {{2, 2, true, true, link::kChannelChipCommand,
          link::EncodePdu(link::MakePsReadRequest(3, 0x02B3, 8, 7))},
         true,
         "> ch2 seq 2 ack 2 PS GETREQ seqno 3 key 02b3 length 8 stores 0007"},
        {{0, 0, true, true, link::kChannelChipCommand, {1, 2, 3}},
         false,
         "< ch2 seq 0 ack 0 malformed chip command (3 bytes)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connection::DescribePacket(c.packet, c.fromHost), c.text);
    }
}

}  // namespace
