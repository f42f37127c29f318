/*
 * Runs one task on every port the global options name and records how it went. RunOnAdapters opens
 * the recording first (the ledger, unless it is a dry run, and the report file), so a ledger or
 * report that cannot be opened stops the command before any port name is looked at. It then turns
 * each name into a device, refusing one device named twice, and hands the list to RunOnPorts with
 * a record template from CommonRecord. Every port's record, whether all ports passed, and a
 * printing callback go to RunRecording::End. RunWriteOnAdapters fills the write request and the
 * run from the write options, then takes the same path.
 */
#include "cli/commands/AdapterRun.h"

#include <algorithm>

#include "cli/commands/RunRecording.h"
#include "cli/output/AdapterJson.h"
#include "cli/output/StatusLines.h"
#include "cli/ports/PortSelection.h"
#include "cli/tasks/AdapterTasks.h"
#include "base/JsonText.h"

namespace cli {

namespace {

// What every adapter's record of the run shares.
station::AdapterRecord CommonRecord(const AdapterRun& run) {
    // Only the fields every port shares; RunOnPorts starts each port's record from a copy of this
    // one.
    station::AdapterRecord record;
    // A dry run wrote nothing: its record must not read as a write.
    record.command = run.command + (run.dryRun ? " --dry-run" : "");
    record.profileFiles = run.fromFiles;
    record.profileSha256 = run.profileSha256;
    record.name = run.askedName;
    return record;
}

}  // namespace

// Exit status 2: the options were wrong, so no port has been used yet.
ExitStatus UsageError(const CommandContext& context, const std::string& message) {
    context.console.Error(message);
    return ExitStatus::Usage;
}

ExitStatus RunOnAdapters(const CommandContext& context, const AdapterRun& run,
                         const AdapterTask& task) {
    Console& console = context.console;
    std::string error;
    // A dry run writes nothing, so the ledger gets no row of it.
    RunRecording recording;
    // An empty ledger location means no ledger rows; the report file is opened either way, dry run
    // or not.
    if (!recording.Open(run.dryRun ? std::string() : run.ledger, context.options.output.reportFile,
                        error)) {
        return UsageError(context, error);
    }

    std::vector<std::string> ports;
    for (const std::string& name : context.options.ports) {
        std::string device;
        // A name that does not resolve is a failure (1), not a usage error (2), unlike a duplicate
        // below.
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
    // Each port gets its own result; the order follows the -p options, so records and results line
    // up with ports.
    std::vector<PortResult> results =
        RunOnPorts(ports, context.options.link, console, CommonRecord(run), task);
    std::vector<station::AdapterRecord> records;
    for (const PortResult& result : results) records.push_back(result.record);

    bool allOk = true;
    // With no results allOk stays true; one failed port makes the whole run fail.
    for (const PortResult& result : results) allOk = allOk && result.Ok();
    // The printing is handed to End as a callback rather than done here.
    return recording.End(records, allOk, console, [&] {
        if (context.options.output.json) {
            // One port prints a single JSON object; two or more print an array in port order, so a
            // script can tell the cases apart.
            if (results.size() == 1) {
                console.PrintJson(
                    base::JsonText(AdapterJson(results[0].record, results[0].data), 2));
            } else {
                nlohmann::ordered_json list = nlohmann::ordered_json::array();
                for (const PortResult& result : results) {
                    list.push_back(AdapterJson(result.record, result.data));
                }
                console.PrintJson(base::JsonText(list, 2));
            }
        } else if (results.size() > 1) {
            console.Print("");
            for (const std::string& line : FormatSummaryTable(records)) console.Print(line);
        }
    });
}

ExitStatus RunWriteOnAdapters(const CommandContext& context, const WriteOptions& write,
                              jobs::WriteRequest request, AdapterRun run) {
    request.dryRun = write.dryRun;
    // Verification is on unless --no-verify was given.
    request.verify = !write.noVerify;
    request.resetAfter = write.resetAfter;
    run.dryRun = write.dryRun;
    // An empty --ledger falls back to KESTRUNE_LEDGER; if both are empty, no rows are written.
    run.ledger = context.Ledger(write.ledger);
    return RunOnAdapters(context, run, MakeWriteTask(request));
}

}  // namespace cli
