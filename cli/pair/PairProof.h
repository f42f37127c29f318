// `pair --prove`: once both sides are written and warm reset into data
// mode, the master calls the slave and a random block goes both ways
// through the two ports. The pair is ok only then.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "cli/console/Console.h"
#include "cli/tasks/PortRunner.h"
#include "keytext/KeyWords.h"
#include "settings/SettingChanges.h"
#include "station/ProofCore.h"

namespace cli {

// The bytes the proof sends each way.
constexpr size_t kPairProofBytes = 256;

// A side's data line once written: the given settings over the UART
// format words it held. Nothing, with the reason, when the words name no
// line (a baud code outside the list, a short key).
std::optional<station::DataLine> DataLineAfterWrite(const keytext::Words& format,
                                                    const settings::SettingChanges& given,
                                                    std::string& error);

// What the run shows of the proof, with the pair's other results.
struct ProofShown {
    bool failed = false;
    std::string line;
};

// Runs the proof through the slave's and the master's ports (the slave in
// the unit's place, the master calling it) and puts it on both records: its
// figures, and a failure as both sides' outcome and message.
ProofShown ProvePair(const std::array<std::string, 2>& ports,
                     const std::array<station::DataLine, 2>& lines,
                     std::array<PortResult*, 2> results);

}  // namespace cli
