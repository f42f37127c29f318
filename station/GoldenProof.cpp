/*
 * Proves one unit against one golden adapter in three steps, each over its own connection to the
 * golden. It reads the golden's data format and makes the unit its peer, runs the proof through
 * both ports, then lets the golden go. The outcome sorts each failure onto the golden's side or
 * the unit's. The golden is let go after every run in which its link came up, whatever else
 * failed.
 */
#include "station/GoldenProof.h"

#include "config/KeyMap.h"
#include "connection/AdapterConnection.h"
#include "device/TestEngine.h"
#include "link/Pdu.h"
#include "settings/SettingNames.h"
#include "station/ProofRun.h"

namespace station {

std::optional<DataLine> DataLineOfFormat(const std::vector<uint16_t>& words) {
    // Fewer than three words name no line; any words beyond the third are ignored.
    if (words.size() < 3) return std::nullopt;
    const int row = BaudRowOfCode(words[0]);
    const std::vector<unsigned long>& rates = settings::BaudRates();
    if (row < 0 || static_cast<size_t>(row) >= rates.size() || words[1] > 2 || words[2] > 1) {
        return std::nullopt;
    }
    DataLine line;
    line.baud = static_cast<uint32_t>(rates[static_cast<size_t>(row)]);
    // For example, words {code, 2, 1} with a listed code give even parity and two stop bits. A
    // parity word of 3 or a stop word of 2 was already refused above.
    line.parity = words[1] == 0 ? 'N' : words[1] == 1 ? 'O' : 'E';
    line.stopBits = words[2] == 0 ? 1 : 2;
    return line;
}

namespace {

// The golden's own data line, then the unit as its peer. reached: its
// link came up, so something may have been taken.
bool TakeGolden(const GoldenProofRequest& request, connection::AdapterOutput& output,
                DataLine& line, bool& reached, std::string& error) {
    connection::AdapterConnection golden;
    reached = golden.Open(request.goldenPort, request.goldenLink, output, error);
    if (!reached) return false;
    std::vector<uint16_t> format(testengine::kMaxValueWords);
    uint16_t length = 0;
    const int32_t status =
        golden.Session().ReadKey(KEY_UART_FORMAT, link::kStoreAll,
                                 static_cast<uint16_t>(format.size()), format.data(), &length);
    // On a failed read the words are dropped, so the format check below fails and the error names
    // the status.
    format.resize(status == TE_STATUS_OK ? length : 0);
    const std::optional<DataLine> own = DataLineOfFormat(format);
    if (!own) {
        error = "the golden's data format could not be read" +
                (status == TE_STATUS_OK ? " as a speed of the list"
                                        : ": " + connection::StatusText(status));
        return false;
    }
    line = *own;
    return jobs::TakePeer(golden.Session(), request.peer, error);
}

bool LetGoldenGo(const GoldenProofRequest& request, connection::AdapterOutput& output,
                 std::string& error) {
    connection::AdapterConnection golden;
    return golden.Open(request.goldenPort, request.goldenLink, output, error) &&
           jobs::LetGo(golden.Session(), error);
}

}  // namespace

GoldenProofOutcome ProveWithGolden(const GoldenProofRequest& request,
                                   connection::AdapterOutput& output) {
    GoldenProofOutcome outcome;
    ProofPlan plan;
    plan.unit = request.unitLine;
    plan.block = RandomBlock(request.blockBytes, request.seed);
    plan.connectLimitMs = request.connectLimitMs;
    std::string error;
    bool reached = false;
    if (!TakeGolden(request, output, plan.golden, reached, error)) {
        outcome.goldenFailure = error;
        // Whatever it took may be in force: it is let go all the same.
        std::string ignored;
        if (reached) LetGoldenGo(request, output, ignored);
        return outcome;
    }
    // Stays Unit unless RunProof sets it to the golden's port.
    ProofPort failed = ProofPort::Unit;
    outcome.proof = RunProof(request.unitPort, request.goldenPort, plan, error, &failed);
    if (!outcome.proof)
        (failed == ProofPort::Unit ? outcome.unitFailure : outcome.goldenFailure) = error;
    // Runs even when the proof failed; a failure here replaces any golden failure the proof gave.
    if (!LetGoldenGo(request, output, error)) outcome.goldenFailure = error;
    return outcome;
}

}  // namespace station
