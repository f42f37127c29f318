#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::link {

// Chip-command PDUs: 16-bit little-endian words on channel 2.
enum PduType : uint16_t { kGetReq = 0x0000, kGetResp = 0x0001, kSetReq = 0x0002 };

enum VarId : uint16_t {
    kVarPs = 0x7003,
    kVarPsSize = 0x3006,
    kVarPsClrStores = 0x500C,
    kVarColdReset = 0x4001,
    // Reboots keeping the RAM store; the UART comes back in data mode.
    kVarWarmReset = 0x4002,
};

enum ChipStatus : uint16_t {
    kStatusOk = 0,
    kStatusNoSuchVarid = 1,
    kStatusTooBig = 2,
    kStatusNoValue = 3,
    kStatusBadReq = 4,
    kStatusNoAccess = 5,
    kStatusReadOnly = 6,
    kStatusWriteOnly = 7,
    kStatusError = 8,
    kStatusPermissionDenied = 9,
};

enum StoreMask : uint16_t {
    kStoreAll = 0x0000,
    kStoreImplementation = 0x0001,
    kStoreFactory = 0x0002,
    kStoreRom = 0x0004,
    kStoreRam = 0x0008,
};

constexpr size_t kPduHeaderWords = 5;
constexpr size_t kPduMinWords = 9;

struct Pdu {
    uint16_t type = kGetReq;
    uint16_t seqno = 0;
    uint16_t varid = 0;
    uint16_t status = kStatusOk;
    std::vector<uint16_t> payload;  // words after the header, padding included
};

// Words to bytes, the length word filled in and the PDU padded to 9 words.
std::vector<uint8_t> EncodePdu(const Pdu& pdu);
// Nothing when the bytes are not a well-formed PDU: odd size, length word
// below 9 or beyond the bytes given. Only the PDU's own length is taken.
std::optional<Pdu> ParsePdu(const uint8_t* data, size_t size);

// Requests the library sends.
Pdu MakePsReadRequest(uint16_t seqno, uint16_t key, uint16_t length, uint16_t stores);
Pdu MakePsSizeRequest(uint16_t seqno, uint16_t key, uint16_t stores);
Pdu MakePsWriteRequest(uint16_t seqno, uint16_t key, uint16_t stores, const uint16_t* words,
                       uint16_t length);
Pdu MakePsClearRequest(uint16_t seqno, uint16_t key, uint16_t stores);
Pdu MakeColdResetRequest(uint16_t seqno);
Pdu MakeWarmResetRequest(uint16_t seqno);

// The host-controller form (channel 5): opcode 0xFC00, parameter length,
// descriptor 0xC2, then the PDU; events use code 0xFF. The parameter length
// is one byte, so Wrap returns nothing for a PDU above 254 bytes. Unwrap
// takes only the parameter length's bytes and rejects anything else.
std::vector<uint8_t> WrapHostControllerCommand(const std::vector<uint8_t>& pdu);
std::vector<uint8_t> WrapHostControllerEvent(const std::vector<uint8_t>& pdu);
std::optional<std::vector<uint8_t>> UnwrapHostControllerCommand(const uint8_t* data, size_t size);
std::optional<std::vector<uint8_t>> UnwrapHostControllerEvent(const uint8_t* data, size_t size);

}  // namespace kestrune::link

// POSIX declares a function ::link, so the namespace cannot sit at global
// scope; this keeps `link::` usable wherever <unistd.h> is included too.
using namespace kestrune;
