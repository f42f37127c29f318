/*
 * Builds and reads chip-command PDUs and their host-controller wrapping. A Pdu becomes
 * little-endian words: type, total word count, seqno, varid, status, then the payload, zero-padded
 * to kPduMinWords. ParsePdu reads the same layout back and relies only on the count word. Each
 * Make helper fills the varid and payload words of one request. Wrap and Unwrap add or strip a
 * one-byte parameter length and the 0xC2 descriptor behind an opcode or event-code prefix.
 */
#include "link/Pdu.h"

#include <algorithm>
#include <utility>

namespace kestrune::link {
namespace {

constexpr uint16_t kHostControllerOpcode = 0xFC00;
constexpr uint8_t kHostControllerEventCode = 0xFF;
constexpr uint8_t kChipCommandDescriptor = 0xC2;
// The parameter-length byte counts the descriptor and the PDU.
constexpr size_t kMaxWrappedPdu = 0xFF - 1;

// The low byte goes first; WordAt reads words back in the same order.
void PutWord(std::vector<uint8_t>& out, uint16_t word) {
    out.push_back(static_cast<uint8_t>(word & 0xFF));
    out.push_back(static_cast<uint8_t>(word >> 8));
}

// index counts words, not bytes, so the word at index 1 lies in bytes 2 and 3.
uint16_t WordAt(const uint8_t* data, size_t index) {
    return static_cast<uint16_t>(data[2 * index] | (data[2 * index + 1] << 8));
}

Pdu MakeRequest(uint16_t type, uint16_t seqno, uint16_t varid, std::vector<uint16_t> payload) {
    Pdu pdu;
    pdu.type = type;
    pdu.seqno = seqno;
    pdu.varid = varid;
    pdu.payload = std::move(payload);
    return pdu;
}

std::vector<uint8_t> Wrap(std::vector<uint8_t> prefix, const std::vector<uint8_t>& pdu) {
    if (pdu.size() > kMaxWrappedPdu) return {};
    // The length also counts the descriptor: an 18-byte PDU gives 19, and the largest PDU, 254
    // bytes, gives 255.
    prefix.push_back(static_cast<uint8_t>(pdu.size() + 1));
    prefix.push_back(kChipCommandDescriptor);
    prefix.insert(prefix.end(), pdu.begin(), pdu.end());
    return prefix;
}

// data points at the parameter-length byte.
std::optional<std::vector<uint8_t>> Unwrap(const uint8_t* data, size_t size) {
    if (size < 2) return std::nullopt;
    const size_t parameters = data[0];
    // Keeping parameters at most size - 1 keeps data + 1 + parameters within the buffer. Any bytes
    // after that are ignored.
    if (parameters < 1 || parameters > size - 1 || data[1] != kChipCommandDescriptor) {
        return std::nullopt;
    }
    // The descriptor is left out: a length byte of 19 yields the 18 PDU bytes that follow it.
    return std::vector<uint8_t>(data + 2, data + 1 + parameters);
}

}  // namespace

std::vector<uint8_t> EncodePdu(const Pdu& pdu) {
    // An empty payload still takes 9 words (18 bytes), while 6 payload words make 11.
    const size_t words = std::max(kPduMinWords, kPduHeaderWords + pdu.payload.size());
    std::vector<uint8_t> out;
    out.reserve(words * 2);
    PutWord(out, pdu.type);
    PutWord(out, static_cast<uint16_t>(words));
    PutWord(out, pdu.seqno);
    PutWord(out, pdu.varid);
    PutWord(out, pdu.status);
    for (uint16_t word : pdu.payload) PutWord(out, word);
    // The missing words are padded with zero bytes; this never shrinks the vector, since words is
    // at least the header plus the payload.
    out.resize(words * 2, 0);
    return out;
}

std::optional<Pdu> ParsePdu(const uint8_t* data, size_t size) {
    // Even the shortest PDU takes 18 bytes, so anything shorter cannot hold the fixed header.
    if (size % 2 != 0 || size < kPduMinWords * 2) return std::nullopt;
    const size_t words = WordAt(data, 1);
    if (words < kPduMinWords || words > size / 2) return std::nullopt;
    Pdu pdu;
    pdu.type = WordAt(data, 0);
    pdu.seqno = WordAt(data, 2);
    pdu.varid = WordAt(data, 3);
    pdu.status = WordAt(data, 4);
    pdu.payload.reserve(words - kPduHeaderWords);
    // The payload is read up to the count word, so padding words are kept and extra bytes past
    // them are ignored.
    for (size_t i = kPduHeaderWords; i < words; ++i) pdu.payload.push_back(WordAt(data, i));
    return pdu;
}

Pdu MakePsReadRequest(uint16_t seqno, uint16_t key, uint16_t length, uint16_t stores) {
    return MakeRequest(kGetReq, seqno, kVarPs, {key, length, stores});
}

Pdu MakePsSizeRequest(uint16_t seqno, uint16_t key, uint16_t stores) {
    // A size request puts 0 in the slot where a read request carries its length.
    return MakeRequest(kGetReq, seqno, kVarPsSize, {key, 0, stores});
}

Pdu MakePsWriteRequest(uint16_t seqno, uint16_t key, uint16_t stores, const uint16_t* words,
                       uint16_t length) {
    std::vector<uint16_t> payload{key, length, stores};
    // words is read only when length is nonzero, so an empty write may pass no array.
    if (length > 0) payload.insert(payload.end(), words, words + length);
    return MakeRequest(kSetReq, seqno, kVarPs, std::move(payload));
}

Pdu MakePsClearRequest(uint16_t seqno, uint16_t key, uint16_t stores) {
    return MakeRequest(kSetReq, seqno, kVarPsClrStores, {key, stores});
}

Pdu MakeColdResetRequest(uint16_t seqno) {
    return MakeRequest(kSetReq, seqno, kVarColdReset, {});
}

Pdu MakeWarmResetRequest(uint16_t seqno) {
    return MakeRequest(kSetReq, seqno, kVarWarmReset, {});
}

std::vector<uint8_t> WrapHostControllerCommand(const std::vector<uint8_t>& pdu) {
    // The opcode is split low byte first, matching the WordAt check in
    // UnwrapHostControllerCommand.
    return Wrap({kHostControllerOpcode & 0xFF, kHostControllerOpcode >> 8}, pdu);
}

std::vector<uint8_t> WrapHostControllerEvent(const std::vector<uint8_t>& pdu) {
    return Wrap({kHostControllerEventCode}, pdu);
}

std::optional<std::vector<uint8_t>> UnwrapHostControllerCommand(const uint8_t* data, size_t size) {
    // The size check comes first because WordAt reads two bytes.
    if (size < 2 || WordAt(data, 0) != kHostControllerOpcode) return std::nullopt;
    return Unwrap(data + 2, size - 2);
}

std::optional<std::vector<uint8_t>> UnwrapHostControllerEvent(const uint8_t* data, size_t size) {
    if (size < 1 || data[0] != kHostControllerEventCode) return std::nullopt;
    return Unwrap(data + 1, size - 1);
}

}  // namespace kestrune::link
