/*
 * Checks the link framing layer against fixed known-answer frames and against damaged input. Each
 * named vector pairs a Packet with its exact wire bytes. The parameterized suite runs each vector
 * through EncodeFrame, through a FrameDecoder fed the whole buffer in one call, and through a
 * decoder fed one byte per call. The malformed suite puts bad input in front of a good SYNC frame.
 * It requires that only the good packet comes out and that DroppedFrames equals the count each
 * case expects. Standalone tests cover the CRC check value, the encoder's size and field limits,
 * delimiters between frames, and Reset.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "link/Crc.h"
#include "link/Frame.h"

namespace kestrune::link {
namespace {

using Bytes = std::vector<uint8_t>;

// hasCrc defaults to true, so only the vector that builds a CRC-less ack has to pass it.
Packet MakePacket(bool reliable, uint8_t seq, uint8_t ack, uint8_t channel, Bytes payload,
                  bool hasCrc = true) {
    Packet packet;
    packet.reliable = reliable;
    packet.seq = seq;
    packet.ack = ack;
    packet.channel = channel;
    packet.payload = std::move(payload);
    packet.hasCrc = hasCrc;
    return packet;
}

// Uses EXPECT rather than ASSERT, so one run reports every field that differs instead of stopping
// at the first.
void ExpectSamePacket(const Packet& actual, const Packet& expected) {
    EXPECT_EQ(actual.reliable, expected.reliable);
    EXPECT_EQ(actual.seq, expected.seq);
    EXPECT_EQ(actual.ack, expected.ack);
    EXPECT_EQ(actual.channel, expected.channel);
    EXPECT_EQ(actual.hasCrc, expected.hasCrc);
    EXPECT_EQ(actual.payload, expected.payload);
}

// The decoder is passed in rather than made here, so the caller can read DroppedFrames after the
// call.
std::vector<Packet> DecodeAll(const Bytes& bytes, FrameDecoder& decoder) {
    std::vector<Packet> packets;
    decoder.Feed(bytes.data(), bytes.size(), packets);
    return packets;
}

const Bytes kPsSizePdu = {0x00, 0x00, 0x09, 0x00, 0x01, 0x00, 0x06, 0x30, 0x00,
                          0x00, 0x99, 0x02, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
const Bytes kPsSetPdu = {0x02, 0x00, 0x09, 0x00, 0x02, 0x00, 0x03, 0x70, 0x00,
                         0x00, 0xC2, 0x01, 0x01, 0x00, 0x01, 0x00, 0x80, 0x08};
const Bytes kPsGetRespPdu = {0x01, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x03, 0x70, 0x00, 0x00,
                             0x93, 0x02, 0x02, 0x00, 0x07, 0x00, 0xC0, 0x00, 0xDB, 0x00};

struct FrameVector {
    const char* name;
    Packet packet;
    Bytes wire;
};

// gtest calls this overload to print a parameter in failure messages; printing only the name keeps
// those messages short.
void PrintTo(const FrameVector& c, std::ostream* os) {
    *os << c.name;
}

// A function-local static is built once on first use. It serves both the instantiation below and
// MalformedFrameTest, which takes entry 0 (Sync) as its known good packet.
const std::vector<FrameVector>& FrameVectors() {
    static const std::vector<FrameVector> vectors = {
        {"Sync",
         MakePacket(false, 0, 0, 1, {0xDA, 0xDC, 0xED, 0xED}),
         {0xC0, 0x40, 0x41, 0x00, 0x7E, 0xDA, 0xDC, 0xED, 0xED, 0xA9, 0x7A, 0xC0}},
        {"SyncResp",
         MakePacket(false, 0, 0, 1, {0xAC, 0xAF, 0xEF, 0xEE}),
         {0xC0, 0x40, 0x41, 0x00, 0x7E, 0xAC, 0xAF, 0xEF, 0xEE, 0xBB, 0x84, 0xC0}},
        {"Conf",
         MakePacket(false, 0, 0, 1, {0xAD, 0xEF, 0xAC, 0xED}),
         {0xC0, 0x40, 0x41, 0x00, 0x7E, 0xAD, 0xEF, 0xAC, 0xED, 0xA1, 0xA6, 0xC0}},
        {"ConfResp",
         MakePacket(false, 0, 0, 1, {0xDE, 0xAD, 0xD0, 0xD0}),
         {0xC0, 0x40, 0x41, 0x00, 0x7E, 0xDE, 0xAD, 0xD0, 0xD0, 0x83, 0x58, 0xC0}},
        {"AckOnlyWithCrc",
         MakePacket(false, 0, 3, 0, {}),
         {0xC0, 0x58, 0x00, 0x00, 0xA7, 0x5A, 0x47, 0xC0}},
        {"AckOnlyWithoutCrc",
         MakePacket(false, 0, 3, 0, {}, false),
         {0xC0, 0x18, 0x00, 0x00, 0xE7, 0xC0}},
        {"PsSizeGetReq",
         MakePacket(true, 0, 0, 2, kPsSizePdu),
         {0xC0, 0xDB, 0xDC, 0x22, 0x01, 0x1C, 0x00, 0x00, 0x09, 0x00, 0x01, 0x00, 0x06, 0x30,
          0x00, 0x00, 0x99, 0x02, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x03, 0x25, 0xC0}},
        {"PsSetReq",
         MakePacket(true, 1, 1, 2, kPsSetPdu),
         {0xC0, 0xC9, 0x22, 0x01, 0x13, 0x02, 0x00, 0x09, 0x00, 0x02, 0x00, 0x03, 0x70,
          0x00, 0x00, 0xC2, 0x01, 0x01, 0x00, 0x01, 0x00, 0x80, 0x08, 0x99, 0x3E, 0xC0}},
        {"PsGetRespWithEscapes",
         MakePacket(true, 2, 2, 2, kPsGetRespPdu),
         {0xC0, 0xD2, 0x42, 0x01, 0xEA, 0x01, 0x00, 0x0A, 0x00, 0x03,
          0x00, 0x03, 0x70, 0x00, 0x00, 0x93, 0x02, 0x02, 0x00, 0x07,
          0x00, 0xDB, 0xDC, 0x00, 0xDB, 0xDD, 0x00, 0xFE, 0x99, 0xC0}},
    };
    return vectors;
}

class FrameVectorTest : public ::testing::TestWithParam<FrameVector> {};

TEST_P(FrameVectorTest, EncodesToTheWireBytes) {
    EXPECT_EQ(EncodeFrame(GetParam().packet), GetParam().wire);
}

TEST_P(FrameVectorTest, DecodesFromTheWireBytes) {
    FrameDecoder decoder;
    const std::vector<Packet> packets = DecodeAll(GetParam().wire, decoder);
    // ASSERT stops the test here, so packets[0] is never read from an empty vector.
    ASSERT_EQ(packets.size(), 1u);
    ExpectSamePacket(packets[0], GetParam().packet);
    EXPECT_EQ(decoder.DroppedFrames(), 0u);
}

TEST_P(FrameVectorTest, DecodesWhenFedOneByteAtATime) {
    FrameDecoder decoder;
    std::vector<Packet> packets;
    // Each byte goes through its own Feed call, so the decoder must carry a partly received frame
    // across calls. In the escaped vector that includes a pending 0xDB.
    for (uint8_t byte : GetParam().wire) decoder.Feed(&byte, 1, packets);
    ASSERT_EQ(packets.size(), 1u);
    ExpectSamePacket(packets[0], GetParam().packet);
}

// The name generator gives each instance its vector's name, as in
// KnownAnswers/FrameVectorTest.EncodesToTheWireBytes/Sync.
INSTANTIATE_TEST_SUITE_P(KnownAnswers, FrameVectorTest, ::testing::ValuesIn(FrameVectors()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrcTest, CheckValueOfTheDigits) {
    const std::string digits = "123456789";
    const auto* data = reinterpret_cast<const uint8_t*>(digits.data());
    // "123456789" is the usual CRC check input. The two expected values are bit-reversals of each
    // other: 0x6F91 read bit by bit from the other end is 0x89F6.
    EXPECT_EQ(CrcRegister(data, digits.size()), 0x6F91);
    EXPECT_EQ(WireCrc(data, digits.size()), 0x89F6);
}

TEST(FrameEncoderTest, LargestPayloadRoundTripsAndOneMoreIsRefused) {
    // Each payload byte is set to its index modulo 256, so a shifted, dropped or reordered byte
    // shows up as a payload mismatch after the round trip.
    Packet packet = MakePacket(true, 5, 6, 2, Bytes(kMaxPayload));
    for (size_t i = 0; i < packet.payload.size(); ++i) packet.payload[i] = static_cast<uint8_t>(i);
    FrameDecoder decoder;
    const std::vector<Packet> packets = DecodeAll(EncodeFrame(packet), decoder);
    ASSERT_EQ(packets.size(), 1u);
    ExpectSamePacket(packets[0], packet);

    packet.payload.push_back(0);
    // One byte past kMaxPayload makes EncodeFrame return an empty buffer rather than a shortened
    // or oversized frame.
    EXPECT_TRUE(EncodeFrame(packet).empty());
}

TEST(FrameEncoderTest, RefusesFieldsOutsideTheirBits) {
    // Each packet sets one field just past the largest value the encoder takes for it: 8 for seq
    // and for ack, 16 for channel.
    Packet seq = MakePacket(true, 8, 0, 2, {});
    Packet ack = MakePacket(true, 0, 8, 2, {});
    Packet channel = MakePacket(true, 0, 0, 16, {});
    EXPECT_TRUE(EncodeFrame(seq).empty());
    EXPECT_TRUE(EncodeFrame(ack).empty());
    EXPECT_TRUE(EncodeFrame(channel).empty());
}

// A wire frame from raw (unescaped) packet bytes, escaping as the encoder does.
Bytes Framed(const Bytes& raw) {
    // The frame opens and closes with 0xC0. Any 0xC0 or 0xDB inside becomes a two-byte 0xDB pair,
    // so the only bare delimiters are the two at the ends.
    Bytes frame{0xC0};
    for (uint8_t byte : raw) {
        if (byte == 0xC0) {
            frame.insert(frame.end(), {0xDB, 0xDC});
        } else if (byte == 0xDB) {
            frame.insert(frame.end(), {0xDB, 0xDD});
        } else {
            frame.push_back(byte);
        }
    }
    frame.push_back(0xC0);
    return frame;
}

// The raw bytes of SYNC: header, payload, CRC.
const Bytes kSyncRaw = {0x40, 0x41, 0x00, 0x7E, 0xDA, 0xDC, 0xED, 0xED, 0xA9, 0x7A};

Bytes Oversized() {
    // A header claiming the largest payload, then more bytes than any frame holds.
    Bytes raw = {0x00, 0xF2, 0xFF};
    // The fourth byte, the one WrongHeaderChecksum alters, is the complement of the first three
    // bytes' sum. For example, 0x00 + 0xF2 + 0xFF = 0x1F1, whose complement truncated to uint8_t
    // is 0x0E. The 0x55 filler then runs 100 bytes past kMaxPacketBytes before the closing
    // delimiter.
    raw.push_back(static_cast<uint8_t>(~(0x00 + 0xF2 + 0xFF)));
    raw.resize(kMaxPacketBytes + 100, 0x55);
    return Framed(raw);
}

// raw is taken by value, so the shared kSyncRaw is never altered.
Bytes WithByteChanged(Bytes raw, size_t index, uint8_t value) {
    raw[index] = value;
    return raw;
}

Bytes Truncated(Bytes raw, size_t drop) {
    raw.resize(raw.size() - drop);
    return raw;
}

struct MalformedCase {
    const char* name;
    Bytes input;
    size_t dropped;  // frames the decoder counts as dropped
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<MalformedCase>& MalformedCases() {
    // In the test, each input is followed by a good SYNC frame. Noise before the first delimiter
    // and back-to-back delimiters count 0 dropped, while a frame opened by 0xC0 that turns out bad
    // counts 1.
    static const std::vector<MalformedCase> cases = {
        {"NoiseBeforeTheFirstFrame", {'O', 'K', '\r', '\n', 0x00, 0xDB, 0xDC}, 0},
        {"EmptyFrames", {0xC0, 0xC0, 0xC0}, 0},
        {"EscapeFollowedByAnOrdinaryByte", {0xC0, 0x40, 0x41, 0xDB, 0x01, 0x7E, 0xC0}, 1},
        {"EscapeRightBeforeTheDelimiter", {0xC0, 0x40, 0x41, 0xDB, 0xC0}, 1},
        {"WrongHeaderChecksum", Framed(WithByteChanged(kSyncRaw, 3, 0x7F)), 1},
        {"WrongCrc", Framed(WithByteChanged(kSyncRaw, 9, 0x7B)), 1},
        {"WrongPayloadByte", Framed(WithByteChanged(kSyncRaw, 5, 0xDD)), 1},
        {"TruncatedPayload", Framed(Truncated(kSyncRaw, 3)), 1},
        {"CrcFlagButNoCrc", Framed(Truncated(kSyncRaw, 2)), 1},
        {"ShorterThanAHeader", {0xC0, 0x40, 0x41, 0x00, 0xC0}, 1},
        {"LongerThanItsLength", Framed([] {
             Bytes raw = kSyncRaw;
             // The extra byte sits at index 8, after the four payload bytes and before the two CRC
             // bytes, so the frame holds one byte more than its header's length allows.
             raw.insert(raw.begin() + 8, 0x00);
             return raw;
         }()),
         1},
        {"Oversized", Oversized(), 1},
    };
    return cases;
}

class MalformedFrameTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFrameTest, IsDroppedAndTheNextGoodFrameIsTaken) {
    // The input is copied because GetParam() returns a const reference and the good frame must be
    // appended.
    Bytes input = GetParam().input;
    const Bytes sync = Framed(kSyncRaw);
    // The good frame must come out whole after any bad input, which shows the decoder
    // resynchronises on the next delimiter.
    input.insert(input.end(), sync.begin(), sync.end());

    FrameDecoder decoder;
    const std::vector<Packet> packets = DecodeAll(input, decoder);
    ASSERT_EQ(packets.size(), 1u);
    // FrameVectors()[0] is the Sync vector, whose wire form is exactly Framed(kSyncRaw).
    ExpectSamePacket(packets[0], FrameVectors()[0].packet);
    EXPECT_EQ(decoder.DroppedFrames(), GetParam().dropped);
}

INSTANTIATE_TEST_SUITE_P(Inputs, MalformedFrameTest, ::testing::ValuesIn(MalformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameDecoderTest, NoiseBetweenFramesLosesNeitherFrame) {
    const Bytes sync = Framed(kSyncRaw);
    Bytes input = sync;
    // Text such as a modem reply between two frames must not cost either frame.
    input.insert(input.end(), {'O', 'K', '\r', '\n'});
    input.insert(input.end(), sync.begin(), sync.end());

    FrameDecoder decoder;
    EXPECT_EQ(DecodeAll(input, decoder).size(), 2u);
}

TEST(FrameDecoderTest, SharedDelimiterBetweenFramesIsEnough) {
    // 0xC0 both closes one frame and opens the next.
    Bytes input = Framed(kSyncRaw);
    const Bytes second = Framed(kSyncRaw);
    // Starting at begin() + 1 skips the second frame's opening 0xC0, leaving a single delimiter
    // between the two frames.
    input.insert(input.end(), second.begin() + 1, second.end());

    FrameDecoder decoder;
    EXPECT_EQ(DecodeAll(input, decoder).size(), 2u);
}

TEST(FrameDecoderTest, ResetForgetsAHalfReceivedFrame) {
    const Bytes sync = Framed(kSyncRaw);
    FrameDecoder decoder;
    std::vector<Packet> packets;
    // sync is 12 bytes, because no byte of kSyncRaw needs escaping. This feed stops after the
    // opening 0xC0 and the first 7 raw bytes.
    decoder.Feed(sync.data(), sync.size() - 4, packets);
    decoder.Reset();
    // The tail alone is noise; the frame after it is whole.
    decoder.Feed(sync.data() + sync.size() - 4, 3, packets);
    decoder.Feed(sync.data(), sync.size(), packets);
    EXPECT_EQ(packets.size(), 1u);
}

}  // namespace
}  // namespace kestrune::link
