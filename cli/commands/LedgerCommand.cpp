// `ledger list|summary|push`: the production line's record.
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Environment.h"
#include "base/JsonText.h"
#include "cli/commands/AdapterRun.h"
#include "cli/commands/CommandOptions.h"
#include "cli/commands/Commands.h"
#include "cli/ledger/LedgerFilters.h"
#include "cli/output/AdapterJson.h"
#include "cli/output/LedgerOutput.h"
#include "cli/output/SummaryOutput.h"
#include "ledger/LedgerLocation.h"
#include "ledger/OpenLedger.h"
#include "ledger/ServerUri.h"

namespace cli {
namespace {

struct LedgerRequest {
    std::string ledger;  // empty for the default place
    OutputOptions output;
    // list: address in upper case, since as YYYY-MM-DDTHH:MM:SSZ
    std::string ledgerAddress;
    std::string ledgerSince;
    std::string ledgerUnit;      // list: the unit's code as scanned, matched exactly
    std::string summaryStation;  // summary: only this station's rows
    std::string summaryProfile;  // summary: only the rows of this profile column
    bool csv = false;
    bool retryRefused = false;  // push: rows the server refused go again
};

// The ledger that --ledger (or KESTRUNE_LEDGER, or the default place)
// names, opened without creating it; nothing, with the exit status, when
// it cannot be. With offline, a server that does not answer still gives a
// ledger, whose spool can say what waits.
std::unique_ptr<ledger::Ledger> OpenExisting(const LedgerRequest& request, Console& console,
                                             bool offline, ExitStatus& status) {
    std::string location = request.ledger;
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
        const bool wrongInput = (ledger::IsServerUri(location) && !unreachable) ||
                                !ledger::ParseLedgerLocation(location, ignored);
        status = wrongInput ? ExitStatus::Usage : ExitStatus::Failed;
    }
    return ledger;
}

void SayWaiting(ledger::Ledger& ledger, Console& console) {
    const size_t waiting = ledger.Waiting();
    if (waiting > 0) {
        console.Error(std::to_string(waiting) +
                      " rows wait for the ledger's server (kestrune-cli ledger push)");
    }
}

// Sends the rows that wait for a ledger server; says how many went and how
// many still wait.
ExitStatus Push(const LedgerRequest& request, Console& console) {
    ExitStatus status = ExitStatus::Ok;
    std::unique_ptr<ledger::Ledger> ledger = OpenExisting(request, console, true, status);
    if (!ledger) return status;
    size_t sent = 0;
    std::string error;
    if (request.retryRefused) {
        size_t putBack = 0;
        if (!ledger->PutBackRefused(putBack, error)) {
            console.Error(error);
            return ExitStatus::Failed;
        }
    }
    const bool all = ledger->Push(sent, error);
    const size_t waiting = ledger->Waiting();
    std::vector<ledger::RefusedRow> refused;
    std::string refusedError;
    const bool listed = ledger->RefusedRows(refused, refusedError);
    if (request.output.json) {
        nlohmann::ordered_json aside = nlohmann::ordered_json::array();
        for (const ledger::RefusedRow& one : refused) {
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
            auto shown = [](const std::string& text) { return text.empty() ? "-" : text; };
            console.Print("set aside: " + row.time + " " + shown(row.slot) + " " +
                          shown(row.address) + " " + ledger::OutcomeName(row.result) + ": " +
                          one.reason);
        }
        if (!refused.empty() && !request.retryRefused) {
            console.Error(std::to_string(refused.size()) +
                          " rows the server refused are set aside; once the cause is mended, "
                          "kestrune-cli ledger push --retry-refused sends them again");
        }
    }
    if (!all) console.Error(error);
    if (!listed) console.Error(refusedError);
    return all && listed && waiting == 0 && refused.empty() ? ExitStatus::Ok : ExitStatus::Failed;
}

// The rows on standard output as a table, --json or --csv.
ExitStatus List(const LedgerRequest& request, Console& console) {
    ExitStatus status = ExitStatus::Ok;
    std::unique_ptr<ledger::Ledger> ledger = OpenExisting(request, console, false, status);
    if (!ledger) return status;
    std::string error;
    std::vector<ledger::Row> rows;
    ledger::Filter filter;
    filter.address = request.ledgerAddress;
    filter.since = request.ledgerSince;
    filter.unit = request.ledgerUnit;
    if (!ledger->List(filter, rows, error)) {
        console.Error(error);
        return ExitStatus::Failed;
    }
    SayWaiting(*ledger, console);
    // The rows are what was asked for: printed also with -q.
    if (request.output.json) {
        console.PrintJson(base::JsonText(LedgerJson(rows), 2));
        return ExitStatus::Ok;
    }
    const std::vector<std::string> lines = request.csv ? LedgerCsv(rows) : LedgerTable(rows);
    std::string text;
    for (const std::string& line : lines) text += line + (request.csv ? "\r\n" : "\n");
    text.pop_back();
    console.PrintJson(text);
    return ExitStatus::Ok;
}

// Per station and profile: units, results, first-pass yield, units an
// hour, the most frequent failures.
ExitStatus Summary(const LedgerRequest& request, Console& console) {
    ExitStatus status = ExitStatus::Ok;
    std::unique_ptr<ledger::Ledger> ledger = OpenExisting(request, console, false, status);
    if (!ledger) return status;
    std::string error;
    std::vector<ledger::Row> rows;
    ledger::Filter filter;
    filter.since = request.ledgerSince;
    if (!ledger->List(filter, rows, error)) {
        console.Error(error);
        return ExitStatus::Failed;
    }
    SayWaiting(*ledger, console);
    const std::vector<SummaryGroup> groups =
        Summarize(rows, request.summaryStation, request.summaryProfile);
    if (request.output.json) {
        console.PrintJson(base::JsonText(SummaryJson(groups), 2));
        return ExitStatus::Ok;
    }
    const std::vector<std::string> lines = request.csv ? SummaryCsv(groups) : SummaryTable(groups);
    std::string text;
    for (const std::string& line : lines) text += line + (request.csv ? "\r\n" : "\n");
    text.pop_back();
    console.PrintJson(text);
    return ExitStatus::Ok;
}

std::string CheckAddress(const std::string& text) {
    return NormalLedgerAddress(text) ? std::string()
                                     : "'" + text + "' is not an address NNNN:UU:LLLLLL";
}

std::string CheckSince(const std::string& text) {
    return NormalLedgerTime(text)
               ? std::string()
               : "'" + text + "' is not a UTC time such as 2026-12-17, 2026-12-17T09:30 or " +
                     "2026-12-17T09:30:00Z";
}

// Any code a scanner gave: matched exactly, so nothing is changed here.
std::string CheckUnit(const std::string& text) {
    return text.empty() ? "give the unit's code, not an empty text" : std::string();
}

class LedgerCommand : public Command {
public:
    void AddOptions(CLI::App& ledger) override {
        ledger.require_subcommand(1);
        AddLedgerOption(ledger, request_.ledger,
#ifdef _WIN32
                        "the ledger (default %LOCALAPPDATA%\\Kestrune\\ledger.sqlite3)");
#else
                        "the ledger (default $XDG_STATE_HOME/kestrune/ledger.sqlite3)");
#endif
        CLI::App* list = AddSubcommand(ledger, "list", "show the ledger's rows, newest last");
        list->add_option("--address", request_.ledgerAddress, "only this adapter's rows")
            ->type_name("NNNN:UU:LLLLLL")
            ->check(CLI::Validator(CheckAddress, ""));
        list->add_option("--unit", request_.ledgerUnit, "only the rows of this unit (its code)")
            ->type_name("CODE")
            ->check(CLI::Validator(CheckUnit, ""));
        list->add_option("--since", request_.ledgerSince,
                         "only rows from this time on (UTC): 2026-12-17, 2026-12-17T09:30 or "
                         "2026-12-17T09:30:00Z")
            ->type_name("TIME")
            ->check(CLI::Validator(CheckSince, ""));
        list->add_flag("--csv", request_.csv, "CSV: the --report columns, then the ledger's");
        list->footer(
            "The rows come as a table, newest last; --csv gives CSV, and --json (an option of "
            "every command, before or after its name) a JSON array of objects.");
        list->callback([this] { action_ = Action::List; });
        CLI::App* summary = AddSubcommand(
            ledger, "summary", "the line at a glance: per station and profile, from the rows");
        summary
            ->add_option("--since", request_.ledgerSince,
                         "only rows from this time on (UTC): 2026-12-17, 2026-12-17T09:30 or "
                         "2026-12-17T09:30:00Z")
            ->type_name("TIME")
            ->check(CLI::Validator(CheckSince, ""));
        summary->add_option("--station", request_.summaryStation, "only this station's rows")
            ->type_name("NAME");
        summary
            ->add_option("--profile", request_.summaryProfile,
                         "only the rows of this profile (its path as the rows hold it)")
            ->type_name("FILE");
        summary->add_flag("--csv", request_.csv, "CSV, the table's columns");
        summary->footer(
            "A line per station and profile: units tried (a unit's scanned code, else its "
            "adapter's address), rows ok, unchanged and failed (retests are left out), the "
            "first-pass yield (units whose first row did not fail, of all units), units an "
            "hour from its first row to its last, and its three most frequent failures. "
            "--csv gives CSV, --json an object.");
        summary->callback([this] { action_ = Action::Summary; });
        CLI::App* push = AddSubcommand(ledger, "push",
                                       "send the rows that wait for the ledger's server, in order");
        push->add_flag("--retry-refused", request_.retryRefused,
                       "send again the rows the server refused (once the cause is mended)");
        push->callback([this] { action_ = Action::Push; });
    }

    ExitStatus Run(const CommandContext& context) const override {
        LedgerRequest request = request_;
        request.ledger = context.Ledger(request_.ledger);
        request.output = context.options.output;
        if (action_ == Action::Push) return Push(request, context.console);
        if (request.csv && request.output.json) {
            return UsageError(context, "--csv and --json cannot go together");
        }
        // Each passed its check as it was parsed.
        request.ledgerAddress = *NormalLedgerAddress(request.ledgerAddress);
        request.ledgerSince = *NormalLedgerTime(request.ledgerSince);
        if (action_ == Action::Summary) return Summary(request, context.console);
        return List(request, context.console);
    }

private:
    enum class Action { List, Summary, Push };
    LedgerRequest request_;
    Action action_ = Action::List;
};

}  // namespace

std::unique_ptr<Command> MakeLedgerCommand() {
    return std::make_unique<LedgerCommand>();
}

}  // namespace cli
