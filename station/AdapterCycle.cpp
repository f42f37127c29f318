#include "station/AdapterCycle.h"

#include <chrono>
#include <exception>

#include "base/Join.h"
#include "base/UtcTime.h"
#include "connection/AdapterConnection.h"
#include "jobs/KeyAccess.h"
#include "jobs/WriteRun.h"
#include "station/SlotCycle.h"

namespace station {

namespace {

// The work's output turned into stages; its lines are not shown, as the
// result carries what matters.
class CycleOutput : public connection::AdapterOutput {
public:
    explicit CycleOutput(const StageReport& stage) : stage_(stage) {}
    using connection::AdapterOutput::Progress;
    void Line(const std::string&) override {}
    // The station shows results, not the lines of a diff.
    void Data(const std::string&) override {}
    void Warning(const std::string&) override {}
    void Error(const std::string& text) override {
        if (firstError_.empty()) firstError_ = text;
    }
    void Trace(const std::string&) override {}
    bool Tracing() const override { return false; }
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

void Work(const std::string& port, const CycleProfile& profile, ledger::Ledger* ledger,
          const std::string& unit, const StageReport& stage, const BackupReport& backup,
          const AddressReport& addressRead, AdapterRecord& result) {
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
    if (profile.changes.baud) link.likelyDataBaud = static_cast<uint32_t>(*profile.changes.baud);
    std::string error;
    if (!connection.Open(port, link, output, error)) {
        result.message = error;
        return;
    }
    stage(Stage::Reading, 0, 0);
    if (!jobs::ReadAddress(connection.Session(), result.address)) {
        result.message = "cannot read the adapter's address";
        return;
    }
    if (std::optional<std::string> slot = addressRead(result.address)) {
        result.message = "address " + result.address + " is in slot " + *slot +
                         " at the same time; nothing written";
        return;
    }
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
    request.resetAfter = profile.resetAfter && !profile.retest;
    request.backupSaved = backup;
    if (profile.nameTemplate) {
        const settings::NameTemplate& name = *profile.nameTemplate;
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
    if (result.firmware.empty()) result.firmware = jobs::ReadFirmware(connection.Session());
    result.backup = written.backup;
    if (!written.ok) {
        result.message = written.message.empty() ? output.FirstError() : written.message;
        result.changes = written.changed;
        result.pinChanged = written.pinChanged;
        return;
    }
    if (profile.retest) {
        result.outcome = written.changed.empty() ? Outcome::Pass : Outcome::Fail;
        if (!written.changed.empty()) {
            result.message = "differs: " + base::Join(written.changed, ", ");
        }
        return;
    }
    result.changes = written.changed;
    result.pinChanged = written.pinChanged;
    // The rule the command line's writes follow too.
    result.outcome = WriteOutcome(true, written.changed);
}

}  // namespace

AdapterRecord RunAdapterCycle(const std::string& port, const CycleProfile& profile,
                              ledger::Ledger* ledger, const std::string& unit,
                              const StageReport& stage, const BackupReport& backup,
                              const AddressReport& address) {
    auto start = std::chrono::steady_clock::now();
    AdapterRecord result;
    result.port = port;
    result.command = profile.retest ? "retest" : "station";
    result.outcome = Outcome::Failed;
    try {
        Work(port, profile, ledger, unit, stage, backup, address, result);
    } catch (const std::exception& e) {
        // One slot never takes the others down.
        result.outcome = Outcome::Failed;
        result.message = std::string("internal error: ") + e.what();
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.time = base::UtcNow().iso;
    return result;
}

}  // namespace station
