// The station command's run, the same on every system: the setup, the
// page, the output, then the line until it ends; StationConsole is the
// system's part.
#include <memory>

#include "cli/StationCommand.h"
#include "cli/console/ScannerLines.h"
#include "cli/station/StationConsole.h"
#include "cli/station/StationOutput.h"
#include "cli/station/StationSetup.h"
#include "ledger/OpenLedger.h"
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

ExitStatus RunStation(const StationRequest& invocation, std::istream& in, std::ostream& out,
                      std::ostream& err, bool terminal) {
    auto usage = [&](const std::string& message) {
        err << "kestrune-cli: " << message << "\n";
        return ExitStatus::Usage;
    };
    StationSetup setup;
    ExitStatus checked = CheckStationInput(invocation, in, err, setup);
    if (checked != ExitStatus::Ok) return checked;

    std::string error;
    web::HttpOptions http;
    if (!invocation.httpAddress.empty() &&
        !web::ResolveHttpOptions(invocation.httpAddress, invocation.httpTokenFile, http, error)) {
        return usage(error);
    }

    ExitStatus opened = OpenStation(invocation, err, setup);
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
    if (!invocation.httpAddress.empty()) {
        // A connection of its own: the page reads while the line records.
        pageLedger = ledger::OpenLedger(setup.ledgerPath, error);
        if (!pageLedger) return usage(error);
        page = web::StartPageServer(line, pageLedger.get(), http, error);
        if (!page) return usage(error);
        err << "kestrune-cli: the operator's page is at " << page->Url() << std::endl;
    }

    StationOutput output(invocation, setup.report.get(), out, err, terminal);
    output.Follow(line);

    // Declared after the output and the line: it stops reading before they go.
    std::unique_ptr<ScannerLines> scanner;
    if (invocation.scan) {
        scanner = std::make_unique<ScannerLines>([&](const std::string& typed) {
            const station::ScanAnswer answer = line.Scan(typed);
            output.Note(ScanText(typed, answer), line);
        });
        if (!scanner->Start(error)) return usage(error);
    }

    StationConsole console(line, terminal);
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
