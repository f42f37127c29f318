#include "cli/pair/PairProof.h"

#include <cstdio>
#include <random>

#include "base/UtcTime.h"
#include "config/KeyMap.h"
#include "settings/SettingNames.h"
#include "station/ProofRun.h"

namespace cli {

namespace {

constexpr size_t kSlave = 0;
constexpr size_t kMaster = 1;

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

}  // namespace

std::optional<station::DataLine> DataLineAfterWrite(const keytext::Words& format,
                                                    const settings::SettingChanges& given,
                                                    std::string& error) {
    station::DataLine line;
    if (given.baud) {
        line.baud = static_cast<uint32_t>(*given.baud);
    } else {
        const int row = format.empty() ? -1 : BaudRowOfCode(format[0]);
        const std::vector<unsigned long>& rates = settings::BaudRates();
        if (row < 0 || static_cast<size_t>(row) >= rates.size()) {
            error = "its data speed is not one of the list's, so the proof cannot reach it";
            return std::nullopt;
        }
        line.baud = static_cast<uint32_t>(rates[static_cast<size_t>(row)]);
    }
    const uint16_t parity = given.parity ? *given.parity : format.size() > 1 ? format[1] : 0;
    const uint16_t stop = given.stopBits ? *given.stopBits : format.size() > 2 ? format[2] : 0;
    if (parity > 2 || stop > 1) {
        error = "its data format is not one of the list's, so the proof cannot reach it";
        return std::nullopt;
    }
    line.parity = parity == 0 ? 'N' : parity == 1 ? 'O' : 'E';
    line.stopBits = stop == 0 ? 1 : 2;
    return line;
}

ProofShown ProvePair(const std::array<std::string, 2>& ports,
                     const std::array<station::DataLine, 2>& lines,
                     std::array<PortResult*, 2> results) {
    station::ProofPlan plan;
    plan.unit = lines[kSlave];
    plan.golden = lines[kMaster];
    plan.block = station::RandomBlock(kPairProofBytes, std::random_device{}());
    std::string error;
    const std::optional<station::ProofResult> proof =
        station::RunProof(ports[kSlave], ports[kMaster], plan, error);
    std::string message;
    if (!proof) {
        message = "proof over the air: " + error;
    } else if (!proof->Proven()) {
        message = proof->Message();
    }
    const std::string ended = base::UtcNow().iso;
    for (PortResult* result : results) {
        station::AdapterRecord& record = result->record;
        // The side's work ends with the proof.
        record.time = ended;
        if (proof) {
            record.seconds += proof->ms / 1000.0;
            record.proof =
                station::ProofFigures{proof->ms / 1000.0, proof->connectMs / 1000.0, proof->bytes};
        }
        if (!message.empty()) {
            record.outcome = station::Outcome::Failed;
            record.message = message;
        }
    }
    if (!message.empty()) return {true, "proof failed: " + message};
    return {false, "proof: " + std::to_string(proof->bytes) + " bytes over the air in " +
                       Seconds(proof->ms / 1000.0) + " s (connected after " +
                       Seconds(proof->connectMs / 1000.0) + " s)"};
}

}  // namespace cli
