/*
 * Carries the ledger subcommands and the ledger that write, default and restore record into.
 * OpenExisting finds the location from the request or the environment's default path, opens it,
 * and sets the exit status on failure: Usage for wrong input, Failed otherwise. RunLedgerPush and
 * RunLedgerList both start with it and return that status when it gives nothing. Push can first
 * put refused rows back, then sends the waiting rows and reports what was sent, what still waits
 * and what was set aside; list filters the rows and prints them as JSON, CSV or a table. RowLedger
 * adapts a ledger::Ledger to ResultLedger, turning each adapter record into one row stamped with
 * this host's name.
 */
#include "cli/LedgerCommand.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>

#include "cli/output/AdapterJson.h"
#include "cli/output/LedgerOutput.h"
#include "base/Environment.h"
#include "base/HostName.h"
#include "base/JsonText.h"
#include "ledger/LedgerLocation.h"
#include "ledger/OpenLedger.h"
#include "ledger/ServerUri.h"
#include "station/RecordRow.h"

namespace cli {
namespace {

// Owns the ledger it writes to; the host name is read once per Record call, so every row of one
// call carries the same host.
class RowLedger : public ResultLedger {
public:
    explicit RowLedger(std::unique_ptr<ledger::Ledger> ledger) : ledger_(std::move(ledger)) {}

    bool Record(const std::vector<station::AdapterRecord>& records, std::string& error,
                std::string& note) override {
        const std::string host = base::HostName();
        bool stored = true;
        for (const station::AdapterRecord& record : records) {
            std::string reason;
            // The others are still stored when one fails.
            if (!ledger_->Record(station::LedgerRow(record, host), reason)) {
                // Only the first failure's reason reaches error, though later rows are still
                // tried. Example: records A fails with "x", B is stored, C fails with "y"; error
                // is "x" and the result is false.
                if (stored) error = reason;
                stored = false;
            } else if (!reason.empty()) {
                // Each stored row that gives a reason overwrites note, so a later row's note
                // replaces an earlier one.
                note = reason;  // the last says how many wait
            }
        }
        return stored;
    }

private:
    std::unique_ptr<ledger::Ledger> ledger_;
};

// The ledger that --ledger (or KESTRUNE_LEDGER, or the default place)
// names, opened without creating it; nothing, with the exit status, when
// it cannot be. With
// offline, a server that does not answer still gives a ledger, whose spool
// can say what waits.
std::unique_ptr<ledger::Ledger> OpenExisting(const LedgerRequest& invocation, Console& console,
                                             bool offline, ExitStatus& status) {
    std::string location = invocation.ledger;
    // An empty --ledger falls back to the default path taken from the process environment; finding
    // no such path is a usage error, since --ledger would settle it.
    if (location.empty()) {
        std::optional<std::string> path = ledger::DefaultLedgerPath(base::ProcessEnvironment());
        if (!path) {
#ifdef _WIN32
            console.Error("no place for the ledger: set LOCALAPPDATA, or give --ledger");
#else
            console.Error("no place for the ledger: set HOME or XDG_STATE_HOME, or give --ledger");
#endif
            status = ExitStatus::Usage;
            return nullptr;
        }
        location = *path;
    }
    std::string error;
    bool unreachable = false;
    std::unique_ptr<ledger::Ledger> ledger =
        ledger::OpenLedger(location, offline && ledger::IsServerUri(location), error, unreachable);
    if (!ledger) {
        console.Error(error);
        // A file that cannot be read is a failure (1); a server that
        // refuses (login, URI, schema) is wrong input (2).
        std::string ignored;
        // Traced: a reachable server URI that refuses gives Usage; an unreachable server URI
        // (offline false, as for list) gives Failed; a location ParseLedgerLocation rejects gives
        // Usage; a parsable file that cannot be opened gives Failed.
        const bool wrongInput = (ledger::IsServerUri(location) && !unreachable) ||
                                !ledger::ParseLedgerLocation(location, ignored);
        status = wrongInput ? ExitStatus::Usage : ExitStatus::Failed;
    }
    // Null on failure with status set; on success status is left as the caller set it.
    return ledger;
}

void SayWaiting(ledger::Ledger& ledger, Console& console) {
    // The count goes to the error stream, so it never mixes with the rows printed on standard
    // output.
    const size_t waiting = ledger.Waiting();
    if (waiting > 0) {
        console.Error(std::to_string(waiting) +
                      " rows wait for the ledger's server (kestrune-cli ledger push)");
    }
}

}  // namespace

ExitStatus RunLedgerPush(const LedgerRequest& invocation, Console& console) {
    ExitStatus status = ExitStatus::Ok;
    // Opened with offline true, so a server that does not answer still gives the spool; Push then
    // fails, but the waiting count is still reported.
    std::unique_ptr<ledger::Ledger> ledger = OpenExisting(invocation, console, true, status);
    if (!ledger) return status;
    size_t sent = 0;
    std::string error;
    if (invocation.retryRefused) {
        size_t putBack = 0;
        // A failure to put the refused rows back stops the run before anything is sent.
        if (!ledger->PutBackRefused(putBack, error)) {
            console.Error(error);
            return ExitStatus::Failed;
        }
    }
    // A failed push does not return early: waiting and refused are read afterwards, so the report
    // shows what is left.
    const bool all = ledger->Push(sent, error);
    const size_t waiting = ledger->Waiting();
    std::vector<ledger::RefusedRow> refused;
    std::string refusedError;
    const bool listed = ledger->RefusedRows(refused, refusedError);
    if (invocation.output.json) {
        nlohmann::ordered_json aside = nlohmann::ordered_json::array();
        for (const ledger::RefusedRow& one : refused) {
            // Each refused row takes the same JSON shape as a listed row, by running LedgerJson on
            // a one-row vector, with the reason added.
            nlohmann::ordered_json row = LedgerJson({one.row})[0];
            row["reason"] = one.reason;
            aside.push_back(row);
        }
        console.PrintJson(base::JsonText(nlohmann::ordered_json{
            {"schema", kJsonSchema}, {"sent", sent}, {"waiting", waiting}, {"refused", aside}}));
    } else {
        console.Print("sent " + std::to_string(sent) + " rows; " + std::to_string(waiting) +
                      " wait");
        for (const ledger::RefusedRow& one : refused) {
            const ledger::Row& row = one.row;
            // An empty slot or address is shown as "-" so the fields of the line stay apart.
            auto shown = [](const std::string& text) { return text.empty() ? "-" : text; };
            console.Print("set aside: " + row.time + " " + shown(row.slot) + " " +
                          shown(row.address) + " " + row.result + ": " + one.reason);
        }
        // The hint about --retry-refused appears only when refused rows remain and that option was
        // not given.
        if (!refused.empty() && !invocation.retryRefused) {
            console.Error(std::to_string(refused.size()) +
                          " rows the server refused are set aside; once the cause is mended, "
                          "kestrune-cli ledger push --retry-refused sends them again");
        }
    }
    if (!all) console.Error(error);
    if (!listed) console.Error(refusedError);
    // Ok only when the push and the listing both worked and nothing waits or is set aside.
    // Example: sent 5, waiting 0, refused 1 gives Failed.
    return all && listed && waiting == 0 && refused.empty() ? ExitStatus::Ok : ExitStatus::Failed;
}

ExitStatus RunLedgerList(const LedgerRequest& invocation, Console& console) {
    ExitStatus status = ExitStatus::Ok;
    // Opened with offline false: a server that does not answer fails to open, with Failed.
    std::unique_ptr<ledger::Ledger> ledger = OpenExisting(invocation, console, false, status);
    if (!ledger) return status;
    std::string error;
    std::vector<ledger::Row> rows;
    ledger::Filter filter;
    filter.address = invocation.ledgerAddress;
    filter.since = invocation.ledgerSince;
    filter.unit = invocation.ledgerUnit;
    if (!ledger->List(filter, rows, error)) {
        console.Error(error);
        return ExitStatus::Failed;
    }
    SayWaiting(*ledger, console);
    // The rows are what was asked for: printed also with -q.
    if (invocation.output.json) {
        console.PrintJson(base::JsonText(LedgerJson(rows), 2));
        return ExitStatus::Ok;
    }
    const std::vector<std::string> lines = invocation.csv ? LedgerCsv(rows) : LedgerTable(rows);
    std::string text;
    // Lines are joined, each followed by CRLF for --csv or LF for the table; pop_back then drops
    // the final character before the text is printed.
    for (const std::string& line : lines) text += line + (invocation.csv ? "\r\n" : "\n");
    text.pop_back();
    console.PrintJson(text);
    return ExitStatus::Ok;
}

std::unique_ptr<ResultLedger> OpenResultLedger(const std::string& location, std::string& error) {
    // Uses the two-argument OpenLedger, with no allowance for an offline server; nothing, with
    // error set, when the ledger cannot be opened.
    std::unique_ptr<ledger::Ledger> ledger = ledger::OpenLedger(location, error);
    if (!ledger) return nullptr;
    return std::make_unique<RowLedger>(std::move(ledger));
}

}  // namespace cli
