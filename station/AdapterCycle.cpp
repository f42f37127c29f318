/*
 * Runs one slot's cycle on one adapter, and afterwards the golden proof of a unit left in data
 * mode. RunAdapterCycle starts a record marked Failed and times it, then runs Work, which opens
 * the link, reads the address, checks the other slots and the ledger, renders and claims the name,
 * and writes or only compares. When proving, ReadyForProof reads the unit's data line and PIN and
 * warm resets it, and the resulting ProofNeed goes back through need for a later ProveUnit call.
 * CycleOutput turns the work's progress into station stages and keeps the first error text.
 */
#include "station/AdapterCycle.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <random>

#include "base/Join.h"
#include "base/UtcTime.h"
#include "config/KeyMap.h"
#include "connection/AdapterConnection.h"
#include "device/TestEngine.h"
#include "jobs/KeyAccess.h"
#include "jobs/WriteRun.h"
#include "link/Pdu.h"
#include "station/GoldenProof.h"
#include "station/SlotCycle.h"

namespace station {

namespace {

// The work's output turned into stages; its lines are not shown, as the
// result carries what matters.
class CycleOutput : public connection::AdapterOutput {
public:
    // Holds the StageReport by reference, so the report must outlive this output; both callers'
    // reports do.
    explicit CycleOutput(const StageReport& stage) : stage_(stage) {}
    using connection::AdapterOutput::Progress;
    void Line(const std::string&) override {}
    // The station shows results, not the lines of a diff.
    void Data(const std::string&) override {}
    void Warning(const std::string&) override {}
    void Error(const std::string& text) override {
        // Only the first error is kept; it becomes the result's message when the write gives no
        // message of its own.
        if (firstError_.empty()) firstError_ = text;
    }
    void Trace(const std::string&) override {}
    bool Tracing() const override { return false; }
    // Only the key stages and the reset reach the station. Resetting goes out as 0 of 0, and link
    // setup, Done and Failed are not reported.
    void Progress(connection::WorkStage stage, size_t done, size_t total) override {
        switch (stage) {
            case connection::WorkStage::Reading:
                stage_(Stage::Reading, done, total);
                break;
            case connection::WorkStage::Writing:
                stage_(Stage::Writing, done, total);
                break;
            case connection::WorkStage::Verifying:
                stage_(Stage::Verifying, done, total);
                break;
            case connection::WorkStage::Resetting:
                stage_(Stage::Resetting, 0, 0);
                break;
            case connection::WorkStage::Switching:
            case connection::WorkStage::TryingLink:
            case connection::WorkStage::TryingSpeed:
            case connection::WorkStage::Linking:
            case connection::WorkStage::Clearing:
            case connection::WorkStage::Done:
            case connection::WorkStage::Failed:
                break;
        }
    }
    const std::string& FirstError() const { return firstError_; }

private:
    const StageReport& stage_;
    std::string firstError_;
};

// The written unit's data line and PIN as it holds them, then a warm reset
// into data mode with them. Nothing, with the reason, when it cannot be.
std::optional<ProofNeed> ReadyForProof(testengine::Session& session, const PeerAddress& address,
                                       const StageReport& stage, std::string& error) {
    // Sizes the buffer to kMaxValueWords, reads all stores, then shrinks it to the length
    // returned, capped at the buffer. For example, 3 words read leaves 3 words. A failed read
    // leaves it empty.
    auto read = [&session](uint16_t key, std::vector<uint16_t>& words) {
        words.assign(testengine::kMaxValueWords, 0);
        uint16_t length = 0;
        const int32_t status = session.ReadKey(
            key, link::kStoreAll, static_cast<uint16_t>(words.size()), words.data(), &length);
        words.resize(status == TE_STATUS_OK ? std::min<size_t>(length, words.size()) : 0);
        return status;
    };
    ProofNeed need;
    std::vector<uint16_t> format;
    int32_t status = read(KEY_UART_FORMAT, format);
    const std::optional<DataLine> line = DataLineOfFormat(format);
    // When the read itself succeeded, the words simply matched no known speed, so the message says
    // that instead of a status.
    if (!line) {
        error = "cannot be proven: its data speed and format could not be read" +
                (status == TE_STATUS_OK ? std::string(" as a speed of the list")
                                        : ": " + connection::StatusText(status));
        return std::nullopt;
    }
    need.unitLine = *line;
    status = read(KEY_PIN_CODE, need.peer.pin);
    if (status != TE_STATUS_OK) {
        error = "cannot be proven: its PIN could not be read: " + connection::StatusText(status);
        return std::nullopt;
    }
    need.peer.unit = address;
    // The reset comes only after both reads succeed, so a unit is never put into data mode without
    // what its proof needs.
    stage(Stage::Resetting, 0, 0);
    status = session.WarmReset();
    if (status != TE_STATUS_OK) {
        error = "warm reset into data mode failed: " + connection::StatusText(status);
        return std::nullopt;
    }
    return need;
}

void Work(const std::string& port, const CycleProfile& profile, ledger::Ledger* ledger,
          const std::string& unit, const StageReport& stage, const BackupReport& backup,
          const AddressReport& addressRead, AdapterRecord& result, std::optional<ProofNeed>* need) {
    CycleOutput output(stage);
    stage(Stage::Connecting, 0, 0);
    connection::AdapterConnection connection;
    connection::LinkOptions link = profile.link;
    // A device just plugged in gets this long to open; one that opens at
    // once is not kept waiting.
    link.readyWaitMs = kSettleMs;
    // The station tells no data baud, so it needs no try of the link before
    // the switch; a profile's speed is the likely one after the factory's.
    link.tellDataBaud = false;
    // A profile that sets a baud passes it on as the likely data speed; otherwise the link option
    // stays as the profile gave it.
    if (profile.changes.baud) link.likelyDataBaud = static_cast<uint32_t>(*profile.changes.baud);
    std::string error;
    if (!connection.Open(port, link, output, error)) {
        result.message = error;
        return;
    }
    stage(Stage::Reading, 0, 0);
    // Fills result.address with the text form and returns the peer form that the proof needs
    // later.
    const std::optional<PeerAddress> peerAddress =
        jobs::ReadAddress(connection.Session(), result.address);
    if (!peerAddress) {
        result.message = "cannot read the adapter's address";
        return;
    }
    // Any slot named here is already working on this address, so this cycle stops before writing.
    if (std::optional<std::string> slot = addressRead(result.address)) {
        result.message = "address " + result.address + " is in slot " + *slot +
                         " at the same time; nothing written";
        return;
    }
    // Checked only when a unit was scanned and a ledger is given. A holder with this same address
    // is allowed, so the same adapter can run again.
    if (!unit.empty() && ledger) {
        // Checked when it was scanned; another station on the ledger may
        // have recorded it since.
        std::optional<std::string> holder;
        if (!ledger->UnitHolder(unit, holder, error)) {
            result.message = "ledger: " + error + "; nothing written";
            return;
        }
        if (holder && *holder != result.address) {
            result.message = "unit " + unit + " is taken by " + *holder + "; nothing written";
            return;
        }
    }

    jobs::WriteRequest request;
    request.changes = profile.changes;
    request.dryRun = profile.retest;
    // For example, prove and resetAfter set without retest gives prove true and resetAfter false.
    // A retest turns off both and makes the write a dry run.
    const bool prove = profile.prove && !profile.retest;
    // The proof's warm reset takes the place of the cold one.
    request.resetAfter = profile.resetAfter && !profile.retest && !prove;
    request.backupSaved = backup;
    if (profile.nameTemplate) {
        const settings::NameTemplate& name = *profile.nameTemplate;
        // Stays 0 for a template without a sequence, and result.seq then stays unset.
        int64_t seq = 0;
        if (name.NeedsSequence()) {
            if (!ledger) {
                result.message = "no ledger for the sequence number";
                return;
            }
            if (profile.retest) {
                // A retest only looks: a number drawn here would be spent
                // for good on an adapter nothing was written to.
                std::optional<int64_t> held;
                if (!ledger->HeldSequence(result.address, held, error)) {
                    result.message = "ledger: " + error + "; nothing compared";
                    return;
                }
                if (!held) {
                    result.message = "no sequence number in the ledger for " + result.address +
                                     ": it was never configured by a station on this ledger";
                    return;
                }
                seq = *held;
            } else {
                // Fails with the ledger's error; otherwise gives the number for this address.
                std::optional<int64_t> drawn = ledger->SequenceFor(result.address, error);
                if (!drawn) {
                    result.message = "ledger: " + error + "; nothing written";
                    return;
                }
                seq = *drawn;
            }
            result.seq = seq;
        }
        result.name = name.Render(result.address, seq, unit);
        // The retest compares with the name; claiming it is the station's.
        if (ledger && !profile.retest) {
            // Nothing means a ledger error, an empty holder means the name is now this address's,
            // and anything else names the address that holds it.
            std::optional<std::string> holder =
                ledger->ClaimName(result.name, result.address, error);
            if (!holder) {
                result.message = "ledger: " + error + "; nothing written";
                return;
            }
            if (!holder->empty()) {
                result.message = "name " + result.name + " is taken by " + *holder;
                return;
            }
        }
        // Clears any name in the profile's changes so that the rendered name is the one set.
        request.changes.name.reset();
        if (!settings::ApplySetting(settings::Setting::Name, result.name, request.changes, error)) {
            result.message = error;
            return;
        }
    } else if (profile.changes.name) {
        result.name = *profile.changes.name;
    }

    const jobs::WriteOutcome written =
        jobs::RunWrite(request, connection.Session(), output, result.address, result.firmware);
    // Read afterwards only when the write did not report the firmware.
    if (result.firmware.empty()) result.firmware = jobs::ReadFirmware(connection.Session());
    result.backup = written.backup;
    if (!written.ok) {
        result.message = written.message.empty() ? output.FirstError() : written.message;
        result.changes = written.changed;
        result.pinChanged = written.pinChanged;
        return;
    }
    if (profile.retest) {
        // A dry run that got this far compared without failing: no difference is Pass, and any
        // difference is Fail, with the setting names in the message.
        result.outcome = written.changed.empty() ? Outcome::Pass : Outcome::Fail;
        if (!written.changed.empty()) {
            result.message = "differs: " + base::Join(written.changed, ", ");
        }
        return;
    }
    result.changes = written.changed;
    result.pinChanged = written.pinChanged;
    // When the unit cannot be made ready, its reason is put in result.message and the outcome
    // stays the Failed set at the start. need is set only when the unit is ready.
    if (prove) {
        std::optional<ProofNeed> ready =
            ReadyForProof(connection.Session(), *peerAddress, stage, result.message);
        if (!ready) return;
        if (need) *need = std::move(ready);
    }
    // The rule the command line's writes follow too.
    result.outcome = WriteOutcome(true, written.changed);
}

}  // namespace

AdapterRecord RunAdapterCycle(const std::string& port, const CycleProfile& profile,
                              ledger::Ledger* ledger, const std::string& unit,
                              const StageReport& stage, const BackupReport& backup,
                              const AddressReport& address, std::optional<ProofNeed>* need) {
    auto start = std::chrono::steady_clock::now();
    AdapterRecord result;
    result.port = port;
    result.command = profile.retest ? "retest" : "station";
    // Failed by default, so each early return in Work reports a failure.
    result.outcome = Outcome::Failed;
    try {
        Work(port, profile, ledger, unit, stage, backup, address, result, need);
    } catch (const std::exception& e) {
        // One slot never takes the others down.
        result.outcome = Outcome::Failed;
        result.message = std::string("internal error: ") + e.what();
        // No proof follows a cycle that threw.
        if (need) need->reset();
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.time = base::UtcNow().iso;
    return result;
}

ProofVerdict ProveUnit(const ProofNeed& need, const std::string& unitPort,
                       const std::string& goldenPort, const connection::LinkOptions& link) {
    // A proof has no station stages to show; this no-op report outlives the output that holds it.
    const StageReport none = [](Stage, size_t, size_t) {};
    CycleOutput output(none);
    GoldenProofRequest request;
    request.goldenPort = goldenPort;
    request.goldenLink = link;
    request.unitPort = unitPort;
    request.unitLine = need.unitLine;
    request.peer = need.peer;
    request.blockBytes = kProofBlockBytes;
    // Each proof gets a fresh seed.
    request.seed = std::random_device{}();
    ProofVerdict verdict;
    GoldenProofOutcome outcome;
    try {
        // An exception is reported as a failure on the unit's port.
        outcome = ProveWithGolden(request, output);
    } catch (const std::exception& e) {
        verdict.unitPortFailed = std::string("internal error: ") + e.what();
        return verdict;
    }
    verdict.goldenFailed = outcome.goldenFailure;
    verdict.unitPortFailed = outcome.unitFailure;
    // Figures exist only when the proof ran to its end; milliseconds become seconds, so 2500 ms is
    // 2.5.
    if (outcome.proof) {
        const ProofResult& proof = *outcome.proof;
        verdict.figures = ProofFigures{proof.ms / 1000.0, proof.connectMs / 1000.0, proof.bytes};
        verdict.proven = proof.Proven();
        verdict.unitFailed = proof.Message();
    }
    return verdict;
}

}  // namespace station
