/*
 * Runs a parsed invocation. Ports, pair, station and the ledger commands go to their own runners.
 * Every other command first becomes an AdapterTask through MakeTask; then the CSV report and the
 * ledger are opened and the ports are resolved and checked for duplicates, all before RunOnPorts
 * reaches any adapter. A failed check returns Usage, or Failed for a port that cannot be selected,
 * and nothing is sent. Afterwards the results are printed as JSON or as a summary table, recorded
 * in the ledger and appended to the report; a failure of either turns the exit code to Failed.
 */
#include "cli/Program.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "cli/ChangeInput.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/CsvReport.h"
#include "cli/PairCommand.h"
#include "cli/PortSelection.h"
#include "cli/PortsCommand.h"
#include "cli/LedgerCommand.h"
#include "jobs/BackupSaving.h"
#include "cli/PortList.h"
#include "cli/StationCommand.h"
#include "cli/StatusLines.h"
#include "base/JsonText.h"
#include "settings/BackupFile.h"
#include "settings/FactoryPin.h"

namespace cli {

namespace {

// Same numbers as ExitStatus: 0 Ok, 1 Failed, 2 Usage.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Names written into the ledger run and the CSV rows; "?" is returned only for a value outside the
// enum.
const char* CommandName(Command command) {
    switch (command) {
        case Command::Ports:
            return "ports";
        case Command::Read:
            return "read";
        case Command::Write:
            return "write";
        case Command::Diff:
            return "diff";
        case Command::Default:
            return "default";
        case Command::Backup:
            return "backup";
        case Command::Restore:
            return "restore";
        case Command::Reset:
            return "reset";
        case Command::KeyGet:
            return "key get";
        case Command::KeySet:
            return "key set";
        case Command::KeyClear:
            return "key clear";
        case Command::Pair:
            return "pair";
        case Command::Station:
            return "station";
        case Command::LedgerList:
            return "ledger list";
        case Command::LedgerPush:
            return "ledger push";
    }
    return "?";
}

int ListPorts(Console& console, bool json, bool watch) {
    if (watch) {
        // Until interrupted; a scan a quarter second is quick enough to see
        // a plug and light enough to leave running.
        WatchPorts(console, json, ScanSerialPorts, [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            return true;
        });
        return kExitOk;
    }
    PrintPorts(console, json, ScanSerialPorts());
    return kExitOk;
}

bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    // The open is checked before reading and bad() after it, so a read error partway through a
    // file is also caught; text is left untouched on failure.
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) {
        error = "cannot read " + path;
        return false;
    }
    text = contents.str();
    return true;
}

// The command's task, once its input has passed every check; nothing with
// the message in error otherwise.
std::optional<AdapterTask> MakeTask(const Invocation& invocation, std::istream& in,
                                    std::string& askedName, std::string& error) {
    // Filled before the switch for every command, but only write, diff, default and restore tasks
    // use the request.
    jobs::WriteRequest request;
    request.dryRun = invocation.dryRun;
    request.verify = !invocation.noVerify;
    request.resetAfter = invocation.resetAfter;
    switch (invocation.command) {
        // RunProgram dispatches these before calling MakeTask; if one reaches here it falls
        // through to "no such command".
        case Command::Ports:
        case Command::Pair:
        case Command::LedgerList:
        case Command::LedgerPush:
            break;
        case Command::Read:
            return MakeReadTask(invocation.showPin);
        case Command::Write:
        case Command::Diff:
            if (!CollectChanges(invocation.assignments, invocation.fromFiles, in, request.changes,
                                error)) {
                return std::nullopt;
            }
            // A name= among the changes becomes the name recorded in the ledger run.
            if (request.changes.name) askedName = *request.changes.name;
            return MakeWriteTask(request);
        case Command::Default:
            request.source = jobs::WriteRequest::Source::FactorySet;
            request.factoryPin = settings::FactoryPinSetting();
            request.keepPairings = invocation.keepPairings;
            return MakeWriteTask(request);
        case Command::Restore: {
            std::string text;
            if (!ReadWholeFile(invocation.file, text, error)) return std::nullopt;
            request.source = jobs::WriteRequest::Source::Backup;
            if (!settings::ParseBackup(text, invocation.file, invocation.anyKey, request.backup,
                                       error)) {
                return std::nullopt;
            }
            if (request.changes.name) askedName = *request.changes.name;
            return MakeWriteTask(request);
        }
        case Command::Backup:
            // The check on the port count happens here, before any port is opened.
            if (invocation.ports.size() > 1) {
                error = "backup writes one file: give one port";
                return std::nullopt;
            }
            return MakeBackupTask(invocation.file);
        case Command::Reset:
            return MakeResetTask();
        case Command::KeyGet:
            // Without --stores, get uses 7 and set and clear use 1.
            return MakeKeyGetTask(invocation.key, invocation.stores.value_or(7));
        case Command::KeySet:
            return MakeKeySetTask(invocation.key, invocation.stores.value_or(1), invocation.words);
        case Command::KeyClear:
            return MakeKeyClearTask(invocation.key, invocation.stores.value_or(1));
        case Command::Station:
            break;
    }
    error = "no such command";
    return std::nullopt;
}

// Opened (and created) before anything is sent: a report that cannot be
// written is bad input, not a lost record after the fact.
bool CheckReport(const std::string& path, std::string& error) {
    // Opened for appending, so an existing report keeps its rows; a missing file is created even
    // if the run later fails.
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) {
        error = "cannot open the report " + path + " for appending";
        return false;
    }
    return true;
}

RunRecord LedgerRun(const Invocation& invocation, const std::string& askedName) {
    RunRecord run;
    // The time is taken when the run is recorded, after every adapter has finished.
    run.time = jobs::UtcNow().iso;
    run.command = CommandName(invocation.command);
    run.fromFiles = invocation.fromFiles;
    run.name = askedName;
    return run;
}

}  // namespace

int RunProgram(const Invocation& invocation, std::istream& in, std::ostream& out, std::ostream& err,
               bool terminal) {
    Console console(invocation.output, out, err, terminal);
    if (invocation.command == Command::Ports) {
        return ListPorts(console, invocation.output.json, invocation.watch);
    }
    if (invocation.command == Command::Pair) return RunPair(invocation, in, console);
    if (invocation.command == Command::Station) {
        return RunStation(invocation, in, out, err, terminal);
    }
    if (invocation.command == Command::LedgerList) return RunLedgerList(invocation, console);
    if (invocation.command == Command::LedgerPush) return RunLedgerPush(invocation, console);

    std::string error;
    std::string askedName;  // from name= or the profile
    std::optional<AdapterTask> task = MakeTask(invocation, in, askedName, error);
    if (!task) {
        console.Error(error);
        return kExitUsage;
    }
    const std::string& report = invocation.output.reportFile;
    if (!report.empty() && !CheckReport(report, error)) {
        console.Error(error);
        return kExitUsage;
    }

    // A dry run writes nothing, so it has nothing to record.
    std::unique_ptr<ResultLedger> ledger;
    // Opened before any adapter is reached, so a ledger that cannot be opened stops the run before
    // anything is written.
    if (!invocation.ledger.empty() && !invocation.dryRun) {
        ledger = OpenResultLedger(invocation.ledger, error);
        if (!ledger) {
            console.Error(error);
            return kExitUsage;
        }
    }

    std::vector<std::string> ports;
    for (const std::string& name : invocation.ports) {
        std::string device;
        // A name SelectPort cannot resolve exits with Failed (1), not Usage.
        if (!SelectPort(name, device, error)) {
            console.Error(error);
            return kExitFailed;
        }
        // Two sessions on one line would garble each other.
        if (std::find(ports.begin(), ports.end(), device) != ports.end()) {
            console.Error("port " + name + " is " + device + ", given already");
            return kExitUsage;
        }
        ports.push_back(device);
    }
    std::vector<jobs::AdapterResult> results = RunOnPorts(ports, invocation.link, console, *task);

    bool allOk = true;
    // allOk is true only when every result is ok; an empty result list leaves it true.
    for (const jobs::AdapterResult& result : results) allOk = allOk && result.ok;
    if (invocation.output.json) {
        // One port prints a single JSON object; several print an array in the order of the ports.
        if (results.size() == 1) {
            console.PrintJson(base::JsonText(results[0].json, 2));
        } else {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const jobs::AdapterResult& result : results) list.push_back(result.json);
            console.PrintJson(base::JsonText(list, 2));
        }
    } else if (results.size() > 1) {
        console.Print("");
        for (const std::string& line : FormatSummaryTable(results)) console.Print(line);
    }
    std::string note;
    // A ledger failure turns the exit code to Failed, but the note is still printed and the report
    // still appended.
    if (ledger && !ledger->Record(LedgerRun(invocation, askedName), results, error, note)) {
        console.Error(error);
        allOk = false;
    }
    if (!note.empty()) console.Error(note);
    if (!report.empty()) {
        // One time stamp is shared by every row of this run.
        std::string time = jobs::UtcNow().iso;
        std::vector<std::string> rows;
        for (const jobs::AdapterResult& result : results) {
            // A dry run wrote nothing: its row must not read as a write.
            const std::string command = std::string(CommandName(invocation.command)) +
                                        (invocation.dryRun ? " --dry-run" : "");
            rows.push_back(CsvResultRow(time, command, result));
        }
        if (!AppendReport(report, rows, error)) {
            console.Error(error);
            allOk = false;
        }
    }
    return allOk ? kExitOk : kExitFailed;
}

}  // namespace cli
