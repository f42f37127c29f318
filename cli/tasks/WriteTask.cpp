/*
 * Builds the write command's task for one adapter: it runs jobs::RunWrite on the connection's
 * session, copies what the outcome changed into the adapter's record, and adds the write's own
 * fields to its --json object. The request is captured by value, and each run works on its own
 * copy so that the data-baud callback can bind to that run's output. When a write fails after it
 * began, the error names the backup file and gives a restore command line for this port.
 */
#include "cli/tasks/AdapterTasks.h"
#include "settings/SettingValues.h"

namespace cli {

namespace {

// The write's own fields of its --json object.
void AddJson(const jobs::WriteRequest& request, const jobs::WriteOutcome& outcome,
             nlohmann::ordered_json& json) {
    // Each field appears only when the outcome carries it, so a plain successful write may add no
    // fields at all.
    if (outcome.verified) json["verified"] = *outcome.verified;
    if (outcome.shownChanges) {
        nlohmann::ordered_json changes = nlohmann::ordered_json::array();
        for (const settings::SettingChange& change : outcome.settingChanges) {
            nlohmann::ordered_json entry = {{"setting", settings::SettingName(change.setting)}};
            // A PIN change lists only the setting's name, so neither the old nor the new PIN
            // reaches the JSON.
            if (change.setting != settings::Setting::Pin) {
                entry["before"] = settings::UnquotedText(change.setting, change.before);
                entry["after"] = settings::UnquotedText(change.setting, change.after);
            }
            changes.push_back(entry);
        }
        // Changed keys that belong to no setting come after the settings and are listed by key
        // alone.
        for (const std::string& key : outcome.otherKeys) changes.push_back({{"key", key}});
        json["changes"] = changes;
    }
    // The dry-run field appears only when the outcome was a plan; its value is whatever the
    // request asked for.
    if (outcome.planOnly) json["dry-run"] = request.dryRun;
    if (!outcome.warnings.empty()) json["warnings"] = outcome.warnings;
    if (outcome.nextDataBaud) json["next-data-baud"] = *outcome.nextDataBaud;
    if (!outcome.errors.empty()) json["errors"] = outcome.errors;
}

}  // namespace

AdapterTask MakeWriteTask(const jobs::WriteRequest& request) {
    return [request](connection::AdapterConnection& connection, PortOutput& output,
                     PortResult& result) {
        // Each run copies the request because the callback captures this run's output by reference
        // and must not be stored on the request shared by every port.
        jobs::WriteRequest run = request;
        run.dataBaudChanged = [&output](unsigned long baud) {
            const std::string speed = std::to_string(baud);
            output.Line("note: the adapter's data mode now listens at " + speed +
                        " bit/s; the next call needs --data-baud " + speed +
                        " (or --data-baud auto)");
        };
        station::AdapterRecord& record = result.record;
        const jobs::WriteOutcome outcome =
            jobs::RunWrite(run, connection.Session(), output, record.address, record.firmware);
        // These are copied whatever the result, so a failed write still records what it managed to
        // change and where its backup went.
        record.changes = outcome.changed;
        record.pinChanged = outcome.pinChanged;
        record.backup = outcome.backup;
        if (!outcome.message.empty()) record.message = outcome.message;
        // A dry run changes nothing, so it only succeeds or fails.
        record.outcome = request.dryRun
                             ? (outcome.ok ? station::Outcome::Ok : station::Outcome::Failed)
                             : station::WriteOutcome(outcome.ok, outcome.changed);
        AddJson(request, outcome, result.data);
        // A failure before any word was written has nothing to put back, so the restore hint
        // appears only after writing has begun.
        if (!outcome.ok && outcome.writeBegun) {
            output.Error("the old words are in " + outcome.backup +
                         "; to put them back: kestrune-cli -p " + record.port + " restore " +
                         outcome.backup);
        }
    };
}

}  // namespace cli
