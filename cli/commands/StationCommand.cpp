// `station`: the production line's options; its run is the station's.
#include <CLI/CLI.hpp>

#include "cli/commands/CommandOptions.h"
#include "cli/commands/Commands.h"
#include "cli/station/StationRun.h"
#include "web/PageLimits.h"

namespace cli {

namespace {

constexpr const char* kLedgerHelp =
    "the ledger: a file, or a postgresql:// URI shared by several stations";

// A hub socket's location as this system's ports show it.
#ifdef _WIN32
constexpr const char* kSlotsHelp =
    "a TOML table of slot names and location: or serial: selectors "
    "(A1 = \"location:3-2\"): only those slots, named so";
#else
constexpr const char* kSlotsHelp =
    "a TOML table of slot names and location: or serial: selectors "
    "(A1 = \"location:1-1.2\"): only those slots, named so";
#endif

class StationCommand : public Command {
public:
    void AddOptions(CLI::App& command) override {
        AddSettings(command, options_.settings);
        command
            .add_option("--watch", options_.watchDirs,
#ifdef _WIN32
                        "Linux only: this build watches the COM ports given with -p, or "
                        "every COM port without -p")
#else
                        "every entry of DIR is a slot, DIR may come later (default "
                        "/dev/serial/by-path without -p)")
#endif
            ->type_name("DIR");
        command.add_option("--slots", options_.slotsFile, kSlotsHelp)->type_name("FILE");
        command
            .add_option("--count", options_.count, "take N adapters, end once each has its result")
            ->type_name("N")
            ->check(CLI::Range(size_t{1}, size_t{1000000}).description(""));
        command.add_flag("--retest", options_.retest,
                         "compare with the profile only: pass or fail, nothing written");
        AddResetOption(command, options_.resetAfter);
        AddLedgerOption(command, options_.ledger, kLedgerHelp);
        command
            .add_option("--station", options_.stationName,
                        "the station's name in the ledger (default the host name)")
            ->type_name("NAME");
        command
            .add_option("--label", options_.labelFile,
                        "a label template: text, or SVG (FILE.svg) with QR and DataMatrix codes")
            ->type_name("FILE");
        command.add_option("--label-dir", options_.labelDir, "where labels are written")
            ->type_name("DIR");
        command
            .add_option("--label-command", options_.labelCommand,
                        "a program run with each label file as its last argument (no shell)")
            ->type_name("CMD");
        CLI::Option* http = command.add_option(
            "--http", options_.httpAddress,
            "serve the operator's page (ADDRESS: 127.0.0.1); it " + web::PageLimitsText());
        http->type_name("[ADDRESS:]PORT");
        command
            .add_option("--http-token-file", options_.httpTokenFile,
                        "the page's secret (16 characters or more, mode 0600); needed off "
                        "loopback; only with --http")
            ->type_name("FILE")
            ->needs(http)
            ->option_text("FILE");
        command
            .add_option("--prove", options_.prove,
                        "a golden adapter's port (repeatable: a pool): each unit is ok only once "
                        "it passed data over the air to one")
            ->type_name("PORT");
        AddTraceOptions(command);
    }

    // Who is at the line, the units scanned in, what each result is handed to.
    void AddTraceOptions(CLI::App& command) {
        command
            .add_option("--operator", options_.operatorName,
                        "who is at the station, on every ledger row (the page can change it)")
            ->type_name("NAME");
        CLI::Option* scan = command.add_flag(
            "--scan", options_.scan,
            "each adapter waits for its unit's code: a line on standard input (a barcode "
            "scanner) or the page's scan field");
        command
            .add_option("--scan-pattern", options_.scanPattern,
                        "an ECMAScript regular expression that each whole code must match; "
                        "only with --scan")
            ->type_name("RE")
            ->needs(scan)
            ->option_text("RE");
        CLI::Option* hook = command.add_option(
            "--on-result", options_.onResult,
            "a program run (no shell) with each result's JSON on its standard input, once its "
            "row is stored");
        hook->type_name("CMD");
        command
            .add_option("--on-result-timeout", options_.onResultSeconds,
                        "seconds the --on-result program may take before it is stopped "
                        "(default 30); only with --on-result")
            ->type_name("S")
            ->check(CLI::Range(0.1, 3600.0).description(""))
            ->needs(hook)
            ->option_text("S");
    }

    ExitStatus Run(const CommandContext& context) const override {
        return RunStation(context, options_);
    }

private:
    StationOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeStationCommand() {
    return std::make_unique<StationCommand>();
}

}  // namespace cli
