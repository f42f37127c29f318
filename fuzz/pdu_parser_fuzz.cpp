// Arbitrary channel-2 and channel-5 payloads into the PDU parser and the
// host-controller unwrap: nothing may crash, and what is taken must be
// exactly the PDU's own bytes.
#include <cstdlib>
#include <cstring>

#include "link/Pdu.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool IsPrefix(const std::vector<uint8_t>& bytes, const uint8_t* data, size_t size) {
    return bytes.size() <= size && std::memcmp(bytes.data(), data, bytes.size()) == 0;
}

void CheckPdu(const uint8_t* data, size_t size) {
    const std::optional<link::Pdu> pdu = link::ParsePdu(data, size);
    if (!pdu) return;
    const size_t words = link::kPduHeaderWords + pdu->payload.size();
    Check(words >= link::kPduMinWords && words * 2 <= size);
    // Parsed and encoded again gives back the PDU's own bytes, nothing more.
    const std::vector<uint8_t> encoded = link::EncodePdu(*pdu);
    Check(encoded.size() == words * 2 && IsPrefix(encoded, data, size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckPdu(data, size);

    if (auto pdu = link::UnwrapHostControllerCommand(data, size)) {
        Check(IsPrefix(link::WrapHostControllerCommand(*pdu), data, size));
        CheckPdu(pdu->data(), pdu->size());
    }
    if (auto pdu = link::UnwrapHostControllerEvent(data, size)) {
        Check(IsPrefix(link::WrapHostControllerEvent(*pdu), data, size));
        CheckPdu(pdu->data(), pdu->size());
    }
    return 0;
}
