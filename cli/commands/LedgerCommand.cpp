// `ledger list|push`: the production line's record.
#include <CLI/CLI.hpp>

#include "cli/LedgerCommand.h"
#include "cli/LedgerFilters.h"
#include "cli/commands/AdapterRun.h"
#include "cli/commands/CommandOptions.h"
#include "cli/commands/Commands.h"

namespace cli {

namespace {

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
                        "the ledger (default $XDG_STATE_HOME/kestrune/ledger.sqlite3)");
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
        list->callback([this] { push_ = false; });
        CLI::App* push = AddSubcommand(ledger, "push",
                                       "send the rows that wait for the ledger's server, in order");
        push->add_flag("--retry-refused", request_.retryRefused,
                       "send again the rows the server refused (once the cause is mended)");
        push->callback([this] { push_ = true; });
    }

    ExitStatus Run(const CommandContext& context) const override {
        LedgerRequest request = request_;
        request.ledger = context.Ledger(request_.ledger);
        request.output = context.options.output;
        if (push_) return RunLedgerPush(request, context.console);
        if (request.csv && request.output.json) {
            return UsageError(context, "--csv and --json cannot go together");
        }
        // Each passed its check as it was parsed.
        request.ledgerAddress = *NormalLedgerAddress(request.ledgerAddress);
        request.ledgerSince = *NormalLedgerTime(request.ledgerSince);
        return RunLedgerList(request, context.console);
    }

private:
    LedgerRequest request_;
    bool push_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeLedgerCommand() {
    return std::make_unique<LedgerCommand>();
}

}  // namespace cli
