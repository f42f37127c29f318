/*
 * Runs the pair command: it collects the settings, opens the recording, picks the two ports, then
 * runs both sides at once, the master on its own thread and the slave on the caller's. Each side
 * opens its adapter, reads its address (with prove also its UART format, the slave also its PIN),
 * meets the other at Identified, builds its write request from the other's address, and writes.
 * The request's beforeWrite and beforeReset hooks meet at Written and Reset. addresses_ and slave_
 * are written before the Identified meeting and read by the other thread after it.
 */
#include "cli/pair/PairRun.h"

#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "connection/AdapterConnection.h"
#include "base/UtcTime.h"
#include "cli/ChangeInput.h"
#include "cli/tasks/AdapterTasks.h"
#include "cli/output/AdapterJson.h"
#include "cli/commands/RunRecording.h"
#include "base/JsonText.h"
#include "jobs/KeyAccess.h"
#include "cli/pair/PairMeeting.h"
#include "cli/pair/PairProof.h"
#include "cli/ports/PortSelection.h"
#include "config/KeyMap.h"
#include "settings/SettingValues.h"
#include "device/TestEngine.h"

namespace cli {

namespace {

constexpr size_t kSlave = 0;
constexpr size_t kMaster = 1;
const char* const kSideNames[] = {"slave", "master"};

// What the master needs of the slave, once it is read.
struct SlaveIdentity {
    // Set by the slave's thread before it meets at Identified; the master reads it in MakeRequest
    // after that meeting.
    PeerAddress address;
    // Stays empty when a pin is given or the slave holds no PIN key.
    std::string pin;
};

class PairRun {
public:
    // Each side's record begins as common.
    // prove: each side is warm reset into data mode for the proof.
    PairRun(const connection::LinkOptions& link, const WriteOptions& write, bool prove,
            const settings::SettingChanges& given, const station::AdapterRecord& common)
        : link_(link), write_(write), prove_(prove), given_(given) {
        // Every side starts from the shared command, profile and name fields; RunSide then fills
        // in its own.
        for (PortResult& result : results_) result.record = common;
    }

    // Both sides at once; results in side order.
    void Run(const std::vector<std::string>& ports, Console& console);
    const PortResult& Result(size_t side) const { return results_[side]; }
    // After Run, with --prove and both sides ok: data over the air. What
    // to show of it, when it ran.
    std::optional<ProofShown> Prove(const std::vector<std::string>& ports);

private:
    void RunSide(size_t side, const std::string& port, PortOutput& output);
    // Reads what the other side needs; false with the reason.
    bool Identify(size_t side, connection::AdapterConnection& connection, PortOutput& output,
                  std::string& error);
    bool MakeRequest(size_t side, jobs::WriteRequest& request, std::string& error);

    // Held by reference, so the caller's objects must outlive the run.
    const connection::LinkOptions& link_;
    const WriteOptions& write_;
    const bool prove_;
    const settings::SettingChanges& given_;
    // Shared by both side threads; every wait for the other side goes through it.
    PairMeeting meeting_;
    std::array<PortResult, 2> results_;
    // Each side's own address from Identify; the other side reads it in MakeRequest once the
    // Identified meeting has passed.
    std::array<std::optional<PeerAddress>, 2> addresses_;
    std::array<station::DataLine, 2> dataLines_;  // with --prove, once written
    SlaveIdentity slave_;
};

void PairRun::Run(const std::vector<std::string>& ports, Console& console) {
    console.BeginPorts(ports);
    // Both sides must run at once: each blocks in the meeting until the other arrives, so running
    // them one after the other would hang.
    std::thread master([&] { RunSide(kMaster, ports[kMaster], console.Port(kMaster)); });
    RunSide(kSlave, ports[kSlave], console.Port(kSlave));
    // Joined before EndPorts and before anything reads results_.
    master.join();
    console.EndPorts();
}

std::optional<ProofShown> PairRun::Prove(const std::vector<std::string>& ports) {
    // No proof, and nothing added to the records, unless both sides came through.
    if (!results_[kSlave].Ok() || !results_[kMaster].Ok()) return std::nullopt;
    // dataLines_ were set in Identify, since prove_ was on for this run.
    return ProvePair({ports[kSlave], ports[kMaster]}, dataLines_,
                     {&results_[kSlave], &results_[kMaster]});
}

void PairRun::RunSide(size_t side, const std::string& port, PortOutput& output) {
    auto start = std::chrono::steady_clock::now();
    PortResult& result = results_[side];
    station::AdapterRecord& record = result.record;
    record.port = port;
    result.data["side"] = kSideNames[side];
    // The first message is kept: a later failure still marks the outcome and prints, but the
    // record names the first cause.
    auto fail = [&](const std::string& message) {
        record.outcome = station::Outcome::Failed;
        if (record.message.empty()) record.message = message;
        output.Error(message);
    };
    // An exception fails the side but still reaches Finish below, so the other side is not left
    // waiting in Meet.
    try {
        connection::AdapterConnection connection;
        std::string error;
        if (!connection.Open(port, link_, output, error) ||
            !Identify(side, connection, output, error)) {
            fail(error);
        } else if (!meeting_.Meet(side, PairMeeting::Stage::Identified)) {
            fail(std::string("nothing written: the ") + kSideNames[1 - side] + " failed");
        } else {
            jobs::WriteRequest request;
            if (!MakeRequest(side, request, error)) {
                fail(error + "; nothing written");
            } else {
                // The request's beforeWrite and beforeReset hooks, set in MakeRequest, hold this
                // side at the Written and Reset meetings.
                MakeWriteTask(request)(connection, output, result);
                // A side that needed no change is still reset with the other.
                if (result.Ok() && write_.resetAfter && record.backup.empty()) {
                    // An empty backup is taken as nothing written; this side then meets at Reset
                    // itself so both sides still pass that meeting together.
                    if (!request.beforeReset()) {
                        fail(std::string("not reset: the ") + kSideNames[1 - side] + " failed");
                    } else {
                        output.Progress(connection::WorkStage::Resetting);
                        // With prove the reset is warm, into data mode for the proof; otherwise it
                        // is cold.
                        const bool warm = prove_;
                        const int32_t status = warm ? connection.Session().WarmReset()
                                                    : connection.Session().ColdReset();
                        if (status == TE_STATUS_OK) {
                            output.Line("reset: done");
                        } else {
                            fail(std::string(warm ? "warm" : "cold") +
                                 " reset failed: " + connection::StatusText(status));
                        }
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        fail(std::string("internal error: ") + e.what());
    }
    // Reached on every path (success, failure or exception), and wakes a side waiting in Meet.
    meeting_.Finish(side, result.Ok());
    output.Progress(result.Ok() ? connection::WorkStage::Done : connection::WorkStage::Failed);
    // The side's own time; with prove, ProvePair later adds the proof's seconds.
    record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record.time = base::UtcNow().iso;
}

bool PairRun::Identify(size_t side, connection::AdapterConnection& connection, PortOutput& output,
                       std::string& error) {
    addresses_[side] = jobs::ReadAddress(connection.Session(), results_[side].record.address);
    if (!addresses_[side]) {
        error = std::string("cannot read the ") + kSideNames[side] + "'s address";
        return false;
    }
    if (prove_) {
        // With prove the UART format is read before anything is written, so a data line no proof
        // can reach stops the pair first.
        jobs::KeyReads reads =
            jobs::ReadKeys(connection.Session(), {KEY_UART_FORMAT}, output, 0, 1);
        const auto held = reads.held.find(KEY_UART_FORMAT);
        if (!reads.failed.empty()) {
            error = std::string("reading the ") + kSideNames[side] +
                    "'s data format failed: " + reads.failed.front().second;
            return false;
        }
        const std::optional<station::DataLine> line = DataLineAfterWrite(
            held != reads.held.end() ? held->second : keytext::Words{}, given_, error);
        if (!line) {
            error = std::string("the ") + kSideNames[side] + ": " + error;
            return false;
        }
        dataLines_[side] = *line;
    }
    // Only the slave's address and PIN go to the other side.
    if (side != kSlave) return true;
    slave_.address = *addresses_[side];
    // A given pin is written to both sides, so the slave's own need not be read.
    if (given_.pin) return true;
    jobs::KeyReads reads = jobs::ReadKeys(connection.Session(), {KEY_PIN_CODE}, output, 0, 1);
    if (!reads.failed.empty()) {
        error = "reading the slave's PIN failed: " + reads.failed.front().second;
        return false;
    }
    const auto held = reads.held.find(KEY_PIN_CODE);
    if (held != reads.held.end()) {
        slave_.pin = WordsToText(held->second.data(), held->second.size());
    }
    return true;
}

bool PairRun::MakeRequest(size_t side, jobs::WriteRequest& request, std::string& error) {
    // Both addresses are set here: this runs only after this side identified and the Identified
    // meeting passed.
    const PeerAddress& other = *addresses_[1 - side];
    const PeerAddress& own = *addresses_[side];
    // Two adapters with one address cannot be paired; each side finds this itself, so both fail
    // before writing.
    if (other.nap == own.nap && other.uap == own.uap && other.lap == own.lap) {
        error = "both adapters have the address " + settings::FormatBluetoothAddress(own);
        return false;
    }
    // Starts from the given settings, which CollectPairChanges kept free of role, peer and
    // discoverable.
    settings::SettingChanges changes = given_;
    using settings::Setting;
    bool ok;
    if (side == kSlave) {
        ok = settings::ApplySetting(Setting::Role, "slave", changes, error) &&
             settings::ApplySetting(Setting::Discoverable, "on", changes, error);
    } else {
        ok = settings::ApplySetting(Setting::Role, "master", changes, error) &&
             settings::ApplySetting(Setting::Peer, settings::FormatBluetoothAddress(slave_.address),
                                    changes, error);
        // A pin the user gave wins; otherwise the slave's PIN is copied, and if ApplySetting
        // refuses it the error asks for pin=.
        if (ok && !changes.pin) {
            ok = settings::ApplySetting(Setting::Pin, slave_.pin, changes, error);
            if (!ok) error = "the slave's PIN cannot be copied (" + error + "); give pin=";
        }
    }
    // CheckCombination sees the whole set, this side's own settings included.
    if (!ok || !settings::CheckCombination(changes, error)) return false;
    request.changes = changes;
    request.verify = !write_.noVerify;
    request.resetAfter = write_.resetAfter;
    request.warmReset = prove_;
    PairMeeting& meeting = meeting_;
    // Each hook blocks this side until the other reaches the same stage, and gives false when the
    // other finished failed.
    request.beforeWrite = [&meeting, side] {
        return meeting.Meet(side, PairMeeting::Stage::Written);
    };
    request.beforeReset = [&meeting, side] {
        return meeting.Meet(side, PairMeeting::Stage::Reset);
    };
    return true;
}

// The settings as write takes them, without the pair's own; none is fine.
bool CollectPairChanges(const SettingsOptions& settings, std::istream& in,
                        settings::SettingChanges& changes, std::string& profileSha256,
                        std::string& error) {
    // Nothing given is fine: the pair's own settings are then all that is written.
    if (settings.assignments.empty() && settings.fromFiles.empty()) return true;
    if (!CollectChanges(settings.assignments, settings.fromFiles, in, changes, profileSha256,
                        error)) {
        return false;
    }
    // These three are what pair decides for each side; a value from the user would clash with
    // them.
    for (settings::Setting own :
         {settings::Setting::Role, settings::Setting::Peer, settings::Setting::Discoverable}) {
        if (changes.Has(own)) {
            error = std::string(settings::SettingName(own)) +
                    ": pair sets it itself (the slave discoverable, the master calling it); "
                    "leave it out";
            return false;
        }
    }
    return true;
}

}  // namespace

ExitStatus RunPair(const CommandContext& context, const PairOptions& options) {
    Console& console = context.console;
    const OutputOptions& output = context.options.output;
    std::string error;
    settings::SettingChanges given;
    std::string profileSha256;
    if (!CollectPairChanges(options.settings, context.in, given, profileSha256, error)) {
        console.Error(error);
        return ExitStatus::Usage;
    }
    // Opened before either adapter is reached: a ledger or a report that
    // cannot take the rows stops the pair before anything is written.
    RunRecording recording;
    if (!recording.Open(context.Ledger(options.write.ledger), output.reportFile, error)) {
        console.Error(error);
        return ExitStatus::Usage;
    }
    std::vector<std::string> ports;
    // Slave first, so ports[kSlave] and ports[kMaster] line up with the side indices.
    for (const std::string& name : {options.slavePort, options.masterPort}) {
        std::string device;
        if (!SelectPort(name, device, error)) {
            console.Error(error);
            return ExitStatus::Failed;
        }
        ports.push_back(device);
    }
    // Compared as the devices SelectPort returned.
    if (ports[kSlave] == ports[kMaster]) {
        console.Error("pair: --slave and --master are the same port, " + ports[kSlave]);
        return ExitStatus::Usage;
    }

    station::AdapterRecord common;
    common.command = "pair";
    common.profileFiles = options.settings.fromFiles;
    common.profileSha256 = profileSha256;
    if (given.name) common.name = *given.name;
    // The proof needs both sides reset into data mode.
    WriteOptions write = options.write;
    // Forced on, so with prove every side that writes is also reset.
    if (options.prove) write.resetAfter = true;
    PairRun run(context.options.link, write, options.prove, given, common);
    run.Run(ports, console);
    // The proof runs only with prove, after both side threads have been joined.
    const std::optional<ProofShown> proof = options.prove ? run.Prove(ports) : std::nullopt;
    const PortResult& slave = run.Result(kSlave);
    const PortResult& master = run.Result(kMaster);
    const bool ok = slave.Ok() && master.Ok();
    // Copied after the proof, so the records carry its figures and any failure.
    const std::vector<station::AdapterRecord> records = {slave.record, master.record};

    return recording.End(records, ok, console, [&] {
        if (output.json) {
            nlohmann::ordered_json sides = nlohmann::ordered_json::array();
            for (const PortResult* result : {&slave, &master}) {
                sides.push_back(AdapterJson(result->record, result->data));
            }
            console.PrintJson(base::JsonText(sides, 2));
        }
        // A failed proof goes to the error stream and a passed one to normal output.
        if (proof && proof->failed) console.Error(proof->line);
        if (proof && !proof->failed) console.Print(proof->line);
        if (ok) {
            // Shown master first, as the master is the one calling the slave.
            console.Print("pair: " + master.record.address + " -> " + slave.record.address);
            return;
        }
        std::string backups;
        for (const station::AdapterRecord& record : records) {
            // The side is told by the record's position in records.
            const char* side = &record == &records[kSlave] ? "slave" : "master";
            // Each side names its backup, or says that nothing was written when it has none.
            backups += std::string(backups.empty() ? "" : "; ") + side + " " + record.port + ": " +
                       (!record.backup.empty() ? "backup " + record.backup
                                               : std::string("no backup (nothing written)"));
        }
        console.Error("pair failed; " + backups);
    });
}

}  // namespace cli
