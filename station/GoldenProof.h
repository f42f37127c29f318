// One unit proven by one golden adapter: the golden made the unit's peer
// in its RAM store and warm reset, the proof through both ports, the golden
// let go by a cold reset for its next unit. The unit must already be in
// data mode with its new settings (a warm reset after its verified write).
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "connection/AdapterOutput.h"
#include "connection/LinkOptions.h"
#include "jobs/GoldenPeer.h"
#include "station/ProofCore.h"

namespace station {

// The data line that the UART format key's words (baud code, parity, stop
// bits) name; nothing for words outside the lists.
std::optional<DataLine> DataLineOfFormat(const std::vector<uint16_t>& words);

struct GoldenProofRequest {
    std::string goldenPort;
    connection::LinkOptions goldenLink;  // how the golden's link is reached
    std::string unitPort;
    DataLine unitLine;
    jobs::GoldenPeer peer;  // the unit's address and PIN
    size_t blockBytes = 256;
    uint64_t seed = 1;
    int64_t connectLimitMs = 10000;
};

struct GoldenProofOutcome {
    // The unit's verdict, when the proof ran to its end.
    std::optional<ProofResult> proof;
    // The golden could not be reached, taken or let go: not the unit's
    // fault. A golden not let go must not take another unit.
    std::string goldenFailure;
    // The unit's port could not be opened or failed during the proof.
    std::string unitFailure;
};

GoldenProofOutcome ProveWithGolden(const GoldenProofRequest& request,
                                   connection::AdapterOutput& output);

}  // namespace station
