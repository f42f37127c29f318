// The proof's thin driver: the two serial ports opened at their sides'
// data lines, the core's bytes written to them, what they give read back,
// the clock.
#pragma once

#include <optional>
#include <string>

#include "station/ProofCore.h"

namespace station {

// Runs the proof through the unit's and the golden's ports, both adapters
// in data mode and the golden calling the unit. Nothing, with the reason in
// error and the port in *failed, when a port cannot be opened at its line
// or fails during it.
std::optional<ProofResult> RunProof(const std::string& unitPort, const std::string& goldenPort,
                                    const ProofPlan& plan, std::string& error,
                                    ProofPort* failed = nullptr);

}  // namespace station
