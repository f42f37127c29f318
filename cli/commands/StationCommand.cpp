// `station`: the production line's options; its run is the station's.
#include <CLI/CLI.hpp>

#include "cli/StationCommand.h"
#include "cli/commands/CommandOptions.h"
#include "cli/commands/Commands.h"
#include "web/PageLimits.h"

namespace cli {

namespace {

class StationCommand : public Command {
public:
    void AddOptions(CLI::App& command) override {
        AddSettings(command, settings_);
        command
            .add_option("--watch", request_.watchDirs,
#ifdef _WIN32
                        "Linux only: this build watches the COM ports given with -p, or "
                        "every COM port without -p")
#else
                        "every entry of DIR is a slot, DIR may come later (default "
                        "/dev/serial/by-path without -p)")
#endif
            ->type_name("DIR");
        command
            .add_option("--slots", request_.slotsFile,
                        "a TOML table of slot names and location: or serial: selectors "
                        "(A1 = \"location:1-1.2\"): only those slots, named so")
            ->type_name("FILE");
        command
            .add_option("--count", request_.count, "take N adapters, end once each has its result")
            ->type_name("N")
            ->check(CLI::Range(size_t{1}, size_t{1000000}).description(""));
        command.add_flag("--retest", request_.retest,
                         "compare with the profile only: pass or fail, nothing written");
        command.add_flag("--reset", request_.resetAfter, "cold reset after a verified write");
        command
            .add_option("--ledger", request_.ledger,
#ifdef _WIN32
                        "the ledger file (this build has no PostgreSQL client)")
#else
                        "the ledger: a file, or a postgresql:// URI shared by several stations")
#endif
            ->type_name("FILE|URI");
        command
            .add_option("--station", request_.stationName,
                        "the station's name in the ledger (default the host name)")
            ->type_name("NAME");
        command
            .add_option("--label", request_.labelFile,
                        "a label template: text, or SVG (FILE.svg) with QR and DataMatrix codes")
            ->type_name("FILE");
        command.add_option("--label-dir", request_.labelDir, "where labels are written")
            ->type_name("DIR");
        command
            .add_option("--label-command", request_.labelCommand,
                        "a program run with each label file as its last argument (no shell)")
            ->type_name("CMD");
        CLI::Option* http = command.add_option(
            "--http", request_.httpAddress,
            "serve the operator's page (ADDRESS: 127.0.0.1); it " + web::PageLimitsText());
        http->type_name("[ADDRESS:]PORT");
        command
            .add_option("--http-token-file", request_.httpTokenFile,
                        "the page's secret (16 characters or more, mode 0600); needed off "
                        "loopback; only with --http")
            ->type_name("FILE")
            ->needs(http)
            ->option_text("FILE");
        AddTraceOptions(command);
    }

    // Who is at the line, the units scanned in, what each result is handed to.
    void AddTraceOptions(CLI::App& command) {
        command
            .add_option("--operator", request_.operatorName,
                        "who is at the station, on every ledger row (the page can change it)")
            ->type_name("NAME");
        CLI::Option* scan = command.add_flag(
            "--scan", request_.scan,
            "each adapter waits for its unit's code: a line on standard input (a barcode "
            "scanner) or the page's scan field");
        command
            .add_option("--scan-pattern", request_.scanPattern,
                        "an ECMAScript regular expression that each whole code must match; "
                        "only with --scan")
            ->type_name("RE")
            ->needs(scan)
            ->option_text("RE");
        CLI::Option* hook = command.add_option(
            "--on-result", request_.onResult,
            "a program run (no shell) with each result's JSON on its standard input, once its "
            "row is stored");
        hook->type_name("CMD");
        command
            .add_option("--on-result-timeout", request_.onResultSeconds,
                        "seconds the --on-result program may take before it is stopped "
                        "(default 30); only with --on-result")
            ->type_name("S")
            ->check(CLI::Range(0.1, 3600.0).description(""))
            ->needs(hook)
            ->option_text("S");
    }

    ExitStatus Run(const CommandContext& context) const override {
        StationRequest request = request_;
        request.ports = context.options.ports;
        request.link = context.options.link;
        request.output = context.options.output;
        request.assignments = settings_.assignments;
        request.fromFiles = settings_.fromFiles;
        request.ledger = context.Ledger(request_.ledger);
        return RunStation(request, context.in, context.out, context.err, context.terminal);
    }

private:
    SettingsOptions settings_;
    StationRequest request_;
};

}  // namespace

std::unique_ptr<Command> MakeStationCommand() {
    return std::make_unique<StationCommand>();
}

}  // namespace cli
