/*
 * Checks the link-layer PDU codec and its host-controller framing against fixed byte strings and
 * malformed inputs. Each known-answer vector pairs a built Pdu with its exact encoding, and one
 * parameterised suite both encodes the Pdu and parses the bytes back. Other tests reuse vectors by
 * index, so the order of PduVectors matters. The host-controller tests wrap one encoded PDU as a
 * command or an event, then unwrap it again.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "link/Pdu.h"

namespace kestrune::link {
namespace {

using Bytes = std::vector<uint8_t>;

// One known answer; parsedPayload differs from pdu.payload when the encoder pads a short payload
// with zero words.
struct PduVector {
    const char* name;
    Pdu pdu;
    Bytes bytes;
    std::vector<uint16_t> parsedPayload;  // padding included
};

// GoogleTest finds this overload by argument-dependent lookup, so failure messages show the
// vector's name instead of its raw bytes.
void PrintTo(const PduVector& c, std::ostream* os) {
    *os << c.name;
}

// Five payload words exceed the four-word minimum, so this PDU encodes without padding and parses
// back unchanged.
Pdu GetResp() {
    Pdu pdu;
    pdu.type = kGetResp;
    pdu.seqno = 3;
    pdu.varid = kVarPs;
    pdu.payload = {0x0293, 2, 7, 0x00C0, 0x00DB};
    return pdu;
}

const uint16_t kWriteValue[] = {0x0880};

const std::vector<PduVector>& PduVectors() {
    // Each PDU is little-endian 16-bit words: type, total length in words, seqno, varid, status,
    // then the payload zero-padded to at least four words. PsSizeGetReq, for example, has length
    // 0x0009 (5 header words plus 4 payload words, 18 bytes), seqno 1 and varid 0x3006.
    static const std::vector<PduVector> vectors = {
        {"PsSizeGetReq",
         MakePsSizeRequest(1, 0x0299, 7),
         {0x00, 0x00, 0x09, 0x00, 0x01, 0x00, 0x06, 0x30, 0x00, 0x00, 0x99, 0x02, 0x00, 0x00, 0x07,
          0x00, 0x00, 0x00},
         {0x0299, 0, 7, 0}},
        {"PsSetReq",
         MakePsWriteRequest(2, 0x01C2, 1, kWriteValue, 1),
         {0x02, 0x00, 0x09, 0x00, 0x02, 0x00, 0x03, 0x70, 0x00, 0x00, 0xC2, 0x01, 0x01, 0x00, 0x01,
          0x00, 0x80, 0x08},
         {0x01C2, 1, 1, 0x0880}},
        {"PsGetResp",
         GetResp(),
         {0x01, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x03, 0x70, 0x00, 0x00,
          0x93, 0x02, 0x02, 0x00, 0x07, 0x00, 0xC0, 0x00, 0xDB, 0x00},
         {0x0293, 2, 7, 0x00C0, 0x00DB}},
        // The remaining builders, checked word by word.
        {"PsReadGetReq",
         MakePsReadRequest(4, 0x0299, 1, 7),
         {0x00, 0x00, 0x09, 0x00, 0x04, 0x00, 0x03, 0x70, 0x00, 0x00, 0x99, 0x02, 0x01, 0x00, 0x07,
          0x00, 0x00, 0x00},
         {0x0299, 1, 7, 0}},
        {"PsClrStoresSetReq",
         MakePsClearRequest(5, 0x01C2, 1),
         {0x02, 0x00, 0x09, 0x00, 0x05, 0x00, 0x0C, 0x50, 0x00, 0x00, 0xC2, 0x01, 0x01, 0x00, 0x00,
          0x00, 0x00, 0x00},
         {0x01C2, 1, 0, 0}},
        {"ColdResetSetReq",
         MakeColdResetRequest(0xFFFF),
         {0x02, 0x00, 0x09, 0x00, 0xFF, 0xFF, 0x01, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00},
         {0, 0, 0, 0}},
    };
    return vectors;
}

class PduVectorTest : public ::testing::TestWithParam<PduVector> {};

TEST_P(PduVectorTest, EncodesToTheBytes) {
    EXPECT_EQ(EncodePdu(GetParam().pdu), GetParam().bytes);
}

// Fields are compared one by one against parsedPayload, because the padding words added by the
// encoder come back from parsing.
TEST_P(PduVectorTest, ParsesFromTheBytes) {
    const Bytes& bytes = GetParam().bytes;
    const std::optional<Pdu> pdu = ParsePdu(bytes.data(), bytes.size());
    ASSERT_TRUE(pdu.has_value());
    EXPECT_EQ(pdu->type, GetParam().pdu.type);
    EXPECT_EQ(pdu->seqno, GetParam().pdu.seqno);
    EXPECT_EQ(pdu->varid, GetParam().pdu.varid);
    EXPECT_EQ(pdu->status, GetParam().pdu.status);
    EXPECT_EQ(pdu->payload, GetParam().parsedPayload);
}

// The lambda turns each vector's name into the test-name suffix, so the names must stay unique and
// valid as identifiers.
INSTANTIATE_TEST_SUITE_P(KnownAnswers, PduVectorTest, ::testing::ValuesIn(PduVectors()),
                         [](const auto& info) { return std::string(info.param.name); });

// With no value, the encoding still reaches the nine-word minimum of 18 bytes.
TEST(PduTest, WriteOfAnEmptyValueCarriesLengthZero) {
    const Bytes bytes = EncodePdu(MakePsWriteRequest(1, 0x0200, 1, nullptr, 0));
    ASSERT_EQ(bytes.size(), 18u);
    EXPECT_EQ(bytes[12], 0x00);  // length word
    EXPECT_EQ(bytes[13], 0x00);
}

// Rewrites the little-endian length word at bytes 2 and 3 but leaves the buffer size unchanged, so
// length and size can disagree.
Bytes WithLengthWord(Bytes bytes, uint16_t words) {
    bytes[2] = static_cast<uint8_t>(words & 0xFF);
    bytes[3] = static_cast<uint8_t>(words >> 8);
    return bytes;
}

TEST(PduTest, RejectsMalformedBytes) {
    const Bytes good = PduVectors()[2].bytes;  // 10 words
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // With the 20-byte PsGetResp, length words 11 and 0xFFFF ask for more than 20 bytes, while 8
    // and 0 fall below the nine-word floor.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"odd size", Bytes(good.begin(), good.end() - 1)},
        {"shorter than nine words", Bytes(good.begin(), good.begin() + 16)},
        {"length word below nine", WithLengthWord(good, 8)},
        {"length word zero", WithLengthWord(good, 0)},
        {"length word beyond the bytes", WithLengthWord(good, 11)},
        {"length word far beyond the bytes", WithLengthWord(good, 0xFFFF)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ParsePdu(c.bytes.data(), c.bytes.size()).has_value()) << c.name;
    }
}

// With the length word set to 9, only the first 18 bytes are read. The payload therefore loses
// 0x00DB, and the two trailing bytes 0x11 and 0x22 are ignored.
TEST(PduTest, TakesOnlyItsOwnLength) {
    Bytes bytes = WithLengthWord(PduVectors()[2].bytes, 9);
    bytes.insert(bytes.end(), {0x11, 0x22, 0x33});  // trailing, odd count included
    bytes.pop_back();
    const std::optional<Pdu> pdu = ParsePdu(bytes.data(), bytes.size());
    ASSERT_TRUE(pdu.has_value());
    EXPECT_EQ(pdu->payload, (std::vector<uint16_t>{0x0293, 2, 7, 0x00C0}));
}

// The 18-byte PsSizeGetReq encoding.
const Bytes& SamplePdu() {
    return PduVectors()[0].bytes;
}

Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A command is opcode bytes 0x00 0xFC, a parameter-length byte, descriptor 0xC2 and then the PDU.
// An event starts 0xFF instead. The length 19 counts the descriptor plus the 18 PDU bytes.
TEST(HostControllerTest, WrapsAndUnwrapsCommandsAndEvents) {
    const Bytes command = WrapHostControllerCommand(SamplePdu());
    EXPECT_EQ(command, Concat({0x00, 0xFC, 19, 0xC2}, SamplePdu()));
    EXPECT_EQ(UnwrapHostControllerCommand(command.data(), command.size()), SamplePdu());

    const Bytes event = WrapHostControllerEvent(SamplePdu());
    EXPECT_EQ(event, Concat({0xFF, 19, 0xC2}, SamplePdu()));
    EXPECT_EQ(UnwrapHostControllerEvent(event.data(), event.size()), SamplePdu());

    // Each form is only taken as itself.
    EXPECT_FALSE(UnwrapHostControllerEvent(command.data(), command.size()).has_value());
    EXPECT_FALSE(UnwrapHostControllerCommand(event.data(), event.size()).has_value());
}

// Unwrapping reads just 19 bytes after the length byte, so the trailing 0xAA and 0xBB are dropped.
TEST(HostControllerTest, UnwrapTakesOnlyTheParameterLength) {
    const Bytes command = Concat(WrapHostControllerCommand(SamplePdu()), {0xAA, 0xBB});
    EXPECT_EQ(UnwrapHostControllerCommand(command.data(), command.size()), SamplePdu());
}

TEST(HostControllerTest, UnwrapRejectsMalformedCommands) {
    const Bytes good = WrapHostControllerCommand(SamplePdu());
    auto changed = [&](size_t index, uint8_t value) {
        Bytes bytes = good;
        bytes[index] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Length 20 needs 20 bytes after the length byte but only 19 remain, and the truncated case
    // keeps 18 of the 19.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"opcode only", {0x00, 0xFC}},
        {"wrong opcode", changed(1, 0xFD)},
        {"wrong descriptor", changed(3, 0xC1)},
        {"parameter length zero", changed(2, 0)},
        {"parameter length beyond the bytes", changed(2, 20)},
        {"truncated", Bytes(good.begin(), good.end() - 1)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(UnwrapHostControllerCommand(c.bytes.data(), c.bytes.size()).has_value())
            << c.name;
    }
}

// A 254-byte PDU plus the descriptor gives length 255, which still fits in one byte. A 255-byte
// PDU would need 256, so both wrappers return empty.
TEST(HostControllerTest, RefusesPdusBeyondOneLengthByte) {
    EXPECT_EQ(WrapHostControllerEvent(Bytes(254)).size(), 257u);
    EXPECT_TRUE(WrapHostControllerEvent(Bytes(255)).empty());
    EXPECT_TRUE(WrapHostControllerCommand(Bytes(255)).empty());
}

}  // namespace
}  // namespace kestrune::link
