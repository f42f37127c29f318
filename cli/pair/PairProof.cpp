/*
 * Turns a side's UART format words and the given settings into the data line it will have once
 * written, and runs the over-the-air proof between the two ports. The proof's figures and any
 * failure are written into both sides' records.
 */
#include "cli/pair/PairProof.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "base/UtcTime.h"
#include "config/KeyMap.h"
#include "settings/SettingNames.h"
#include "station/GoldenProof.h"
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
    keytext::Words words = format;
    // Padded with zeros to three words, so baud (0), parity (1) and stop bits (2) can be set even
    // when the key held fewer.
    words.resize(std::max<size_t>(words.size(), 3), 0);
    if (given.baud) {
        const std::vector<unsigned long>& rates = settings::BaudRates();
        const auto at = std::find(rates.begin(), rates.end(), *given.baud);
        // The baud's position in BaudRates is its row, turned into the code the first word holds.
        words[0] = BaudCodeOfRow(static_cast<int>(at - rates.begin()));
    }
    if (given.parity) words[1] = *given.parity;
    if (given.stopBits) words[2] = *given.stopBits;
    const std::optional<station::DataLine> line = station::DataLineOfFormat(words);
    if (!line) error = "its data speed or format is not one of the lists', so no proof reaches it";
    return line;
}

ProofShown ProvePair(const std::array<std::string, 2>& ports,
                     const std::array<station::DataLine, 2>& lines,
                     std::array<PortResult*, 2> results) {
    station::ProofPlan plan;
    plan.unit = lines[kSlave];
    plan.golden = lines[kMaster];
    // A fresh seed each run, so each proof sends a different block of kPairProofBytes.
    plan.block = station::RandomBlock(kPairProofBytes, std::random_device{}());
    std::string error;
    const std::optional<station::ProofResult> proof =
        station::RunProof(ports[kSlave], ports[kMaster], plan, error);
    std::string message;
    // A proof that could not run and one that ran but did not prove both give a message; an empty
    // message means proven.
    if (!proof) {
        message = "proof over the air: " + error;
    } else if (!proof->Proven()) {
        message = proof->Message();
    }
    // One end time for both records, so the two sides' rows agree.
    const std::string ended = base::UtcNow().iso;
    for (PortResult* result : results) {
        station::AdapterRecord& record = result->record;
        // The side's work ends with the proof.
        record.time = ended;
        if (proof) {
            // ms is milliseconds: 3500 ms adds 3.5 s to the side's own time.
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
    // Here proof is set: the message is empty only when the proof ran and proved.
    return {false, "proof: " + std::to_string(proof->bytes) + " bytes over the air in " +
                       Seconds(proof->ms / 1000.0) + " s (connected after " +
                       Seconds(proof->connectMs / 1000.0) + " s)"};
}

}  // namespace cli
