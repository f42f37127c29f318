// The station command's run, the same on every system: the setup, the
// page, the output, then the line until it ends; StationConsole is the
// system's part.
#include <memory>

#include "cli/station/StationRun.h"
#include "cli/console/ScannerLines.h"
#include "cli/console/TerminalSize.h"
#include "cli/station/StationConsole.h"
#include "cli/station/StationOutput.h"
#include "cli/station/StationSetup.h"
#include "ledger/OpenLedger.h"
#include "ledger/ServerUri.h"
#include "settings/MessageText.h"
#include "station/Line.h"
#include "station/UnitScan.h"
#include "web/PageServer.h"

namespace cli {

namespace {

#ifndef _WIN32
// udev's names that stay with the hub's port. Windows lists its COM ports.
constexpr const char* kDefaultWatch = "/dev/serial/by-path";
#endif

// What became of a code typed on the terminal, as the board says it.
std::string ScanText(const std::string& typed, const station::ScanAnswer& answer) {
    const std::string code =
        settings::QuoteForMessage(station::UnitScan::Trimmed(typed), station::kMaxUnitChars);
    switch (answer.kind) {
        case station::ScanAnswer::Kind::Bound:
            return "unit " + code + " for slot " + answer.slot;
        case station::ScanAnswer::Kind::Kept:
            return "unit " + code + " waits for the next adapter";
        case station::ScanAnswer::Kind::Refused:
            break;
    }
    return answer.reason;
}

}  // namespace

ExitStatus RunStation(const CommandContext& context, const StationOptions& given) {
    std::ostream& out = context.out;
    std::ostream& err = context.err;
    const bool terminal = context.terminal;
    auto usage = [&](const std::string& message) {
        err << "kestrune-cli: " << message << "\n";
        return ExitStatus::Usage;
    };
    // Before any thread of the station: the board's resize watch alone
    // takes the terminal's resize signal.
    std::unique_ptr<HeldResizeSignal> heldResize;
    if (terminal) heldResize = std::make_unique<HeldResizeSignal>();
    StationSetup setup;
    ExitStatus checked = CheckStationInput(context, given, setup);
    if (checked != ExitStatus::Ok) return checked;

    std::string error;
    web::HttpOptions http;
    if (!given.httpAddress.empty() &&
        !web::ResolveHttpOptions(given.httpAddress, given.httpTokenFile, http, error)) {
        return usage(error);
    }

    ExitStatus opened = OpenStation(context, given, setup);
    if (opened != ExitStatus::Ok) return opened;
#ifndef _WIN32
    if (setup.options.ports.empty() && setup.options.watchDirs.empty()) {
        setup.options.watchDirs.push_back(kDefaultWatch);
    }
#endif

    station::Line line(setup.options);
    if (!line.Start(error)) return usage(error);
    // Declared after the line, so it stops serving before the line goes.
    std::unique_ptr<ledger::Ledger> pageLedger;
    std::unique_ptr<web::PageServer> page;
    if (!given.httpAddress.empty()) {
        // A file of its own: the page reads while the line records. A
        // server ledger's few connections already serve both side by side.
        if (!ledger::IsServerUri(setup.ledgerPath)) {
            pageLedger = ledger::OpenLedger(setup.ledgerPath, error);
            if (!pageLedger) return usage(error);
        }
        page = web::StartPageServer(line, pageLedger ? pageLedger.get() : setup.ledger.get(), http,
                                    error);
        if (!page) return usage(error);
        err << "kestrune-cli: the operator's page is at " << page->Url() << std::endl;
    }

    StationOutput output(context.options.output, setup.report.get(), out, err, terminal);
    output.Follow(line);

    // Declared after the output and the line: it stops reading before they go.
    std::unique_ptr<ScannerLines> scanner;
    if (given.scan) {
        scanner = std::make_unique<ScannerLines>([&](const std::string& typed) {
            const station::ScanAnswer answer = line.Scan(typed);
            output.Note(ScanText(typed, answer), line);
        });
        if (!scanner->Start(error)) return usage(error);
    }

    StationConsole console(line, terminal);
    output.Begin(line, WaitingText(setup.options.watchDirs, setup.options.ports),
                 terminal ? TerminalColumns() : 0);
    std::unique_ptr<ResizeWatch> resize;
    if (terminal) {
        resize =
            std::make_unique<ResizeWatch>([&output](size_t columns) { output.Resized(columns); });
    }
    line.Run();
    output.End();
    if (line.Aborted()) {
        if (scanner) scanner->RestoreTerminal();
        // The work in flight is left as it is: its backups say what to restore.
        for (const std::string& unfinished : line.Unfinished()) {
            err << "kestrune-cli: unfinished: " << unfinished << "\n";
        }
        err << std::flush;
        out << std::flush;
        console.EndNow(ExitCode(ExitStatus::Failed));
    }
    return output.AnyFailed() ? ExitStatus::Failed : ExitStatus::Ok;
}

}  // namespace cli
