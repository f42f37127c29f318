#include "cli/commands/AdapterRun.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include "cli/LedgerCommand.h"
#include "cli/output/CsvReport.h"
#include "cli/output/StatusLines.h"
#include "cli/ports/PortSelection.h"
#include "jobs/BackupSaving.h"
#include "base/JsonText.h"

namespace cli {

namespace {

// Opened (and created) before anything is sent: a report that cannot be
// written is bad input, not a lost record after the fact.
bool CheckReport(const std::string& path, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) {
        error = "cannot open the report " + path + " for appending";
        return false;
    }
    return true;
}

RunRecord LedgerRun(const AdapterRun& adapterRun) {
    RunRecord run;
    run.time = jobs::UtcNow().iso;
    run.command = adapterRun.command;
    run.fromFiles = adapterRun.fromFiles;
    run.name = adapterRun.askedName;
    return run;
}

}  // namespace

ExitStatus UsageError(const CommandContext& context, const std::string& message) {
    context.console.Error(message);
    return ExitStatus::Usage;
}

ExitStatus RunOnAdapters(const CommandContext& context, const AdapterRun& run,
                         const AdapterTask& task) {
    Console& console = context.console;
    std::string error;
    const std::string& report = context.options.output.reportFile;
    if (!report.empty() && !CheckReport(report, error)) return UsageError(context, error);

    std::unique_ptr<ResultLedger> ledger;
    if (!run.ledger.empty() && !run.dryRun) {
        ledger = OpenResultLedger(run.ledger, error);
        if (!ledger) return UsageError(context, error);
    }

    std::vector<std::string> ports;
    for (const std::string& name : context.options.ports) {
        std::string device;
        if (!SelectPort(name, device, error)) {
            console.Error(error);
            return ExitStatus::Failed;
        }
        // Two sessions on one line would garble each other.
        if (std::find(ports.begin(), ports.end(), device) != ports.end()) {
            return UsageError(context, "port " + name + " is " + device + ", given already");
        }
        ports.push_back(device);
    }
    std::vector<jobs::AdapterResult> results =
        RunOnPorts(ports, context.options.link, console, task);

    bool allOk = true;
    for (const jobs::AdapterResult& result : results) allOk = allOk && result.ok;
    if (context.options.output.json) {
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
    if (ledger && !ledger->Record(LedgerRun(run), results, error, note)) {
        console.Error(error);
        allOk = false;
    }
    if (!note.empty()) console.Error(note);
    if (!report.empty()) {
        std::string time = jobs::UtcNow().iso;
        std::vector<std::string> rows;
        for (const jobs::AdapterResult& result : results) {
            // A dry run wrote nothing: its row must not read as a write.
            const std::string command = run.command + (run.dryRun ? " --dry-run" : "");
            rows.push_back(CsvResultRow(time, command, result));
        }
        if (!AppendReport(report, rows, error)) {
            console.Error(error);
            allOk = false;
        }
    }
    return allOk ? ExitStatus::Ok : ExitStatus::Failed;
}

}  // namespace cli
