#include "station/AdapterCycle.h"

#include <chrono>
#include <exception>

#include "connection/AdapterConnection.h"
#include "jobs/KeyAccess.h"
#include "jobs/WriteRun.h"
#include "station/SlotCycle.h"

namespace station {

namespace {

const std::string kBackupLine = "backup: ";

// The work's output turned into stages; its lines are not shown, as the
// result carries what matters.
class CycleOutput : public connection::AdapterOutput {
public:
    CycleOutput(const StageReport& stage, const BackupReport& backup)
        : stage_(stage), backup_(backup) {}
    using connection::AdapterOutput::Progress;
    void Line(const std::string& text) override {
        if (text.compare(0, kBackupLine.size(), kBackupLine) == 0) {
            backup_(text.substr(kBackupLine.size()));
        }
    }
    // The station shows results, not the lines of a diff.
    void Data(const std::string&) override {}
    void Warning(const std::string&) override {}
    void Error(const std::string& text) override {
        if (firstError_.empty()) firstError_ = text;
    }
    void Trace(const std::string&) override {}
    bool Tracing() const override { return false; }
    void Progress(const std::string& stage, size_t done, size_t total) override {
        if (stage == "reading") {
            stage_(Stage::Reading, done, total);
        } else if (stage == "writing") {
            stage_(Stage::Writing, done, total);
        } else if (stage == "verifying") {
            stage_(Stage::Verifying, done, total);
        } else if (stage == "resetting") {
            stage_(Stage::Resetting, 0, 0);
        }
    }
    const std::string& FirstError() const { return firstError_; }

private:
    const StageReport& stage_;
    const BackupReport& backup_;
    std::string firstError_;
};

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

bool PinIn(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (name == "pin") return true;
    }
    return false;
}

void Work(const std::string& port, const CycleProfile& profile, ledger::Ledger* ledger,
          const StageReport& stage, const BackupReport& backup, Result& result) {
    CycleOutput output(stage, backup);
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
    jobs::AdapterResult run;
    run.port = port;
    stage(Stage::Reading, 0, 0);
    if (!jobs::ReadAddress(connection.Session(), run)) {
        result.message = "cannot read the adapter's address";
        return;
    }
    result.address = run.address;

    jobs::WriteRequest request;
    request.changes = profile.changes;
    request.dryRun = profile.retest;
    request.resetAfter = profile.resetAfter && !profile.retest;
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
        result.name = name.Render(result.address, seq);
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

    jobs::RunWrite(request, connection.Session(), output, run);
    if (run.firmware.empty()) jobs::ReadFirmware(connection.Session(), run);
    result.firmware = run.firmware;
    if (run.json.contains("backup")) result.backup = run.json["backup"].get<std::string>();
    if (!run.ok) {
        result.message = run.message.empty() ? output.FirstError() : run.message;
        result.changes = run.changed;
        result.pinChanged = PinIn(run.changed);
        return;
    }
    if (profile.retest) {
        result.outcome = run.changed.empty() ? Outcome::Pass : Outcome::Fail;
        if (!run.changed.empty()) result.message = "differs: " + JoinNames(run.changed);
        return;
    }
    result.changes = run.changed;
    result.pinChanged = PinIn(run.changed);
    result.outcome = run.changed.empty() ? Outcome::Unchanged : Outcome::Ok;
}

}  // namespace

Result RunAdapterCycle(const std::string& port, const CycleProfile& profile, ledger::Ledger* ledger,
                       const StageReport& stage, const BackupReport& backup) {
    auto start = std::chrono::steady_clock::now();
    Result result;
    result.port = port;
    result.outcome = Outcome::Failed;
    try {
        Work(port, profile, ledger, stage, backup, result);
    } catch (const std::exception& e) {
        // One slot never takes the others down.
        result.outcome = Outcome::Failed;
        result.message = std::string("internal error: ") + e.what();
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace station
