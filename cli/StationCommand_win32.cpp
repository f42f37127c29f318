// The station command on Windows: Ctrl-C, Ctrl-Break and the console's
// closing as stop requests, as SIGINT is on Linux.
#include <windows.h>

#include <cstdlib>

#include "cli/StationCommand.h"
#include "cli/station/StationOutput.h"
#include "cli/station/StationSetup.h"
#include "station/ConsoleStop_win32.h"
#include "station/Line.h"

namespace cli {

namespace {

// The board's texts are UTF-8 (names, the dash of a rate not known yet):
// the console shows them as such while the station runs.
class Utf8Console {
public:
    explicit Utf8Console(bool console) : previous_(console ? GetConsoleOutputCP() : 0) {
        if (previous_) SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console() {
        if (previous_) SetConsoleOutputCP(previous_);
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT previous_;
};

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
    if (!invocation.httpAddress.empty()) {
        return usage("--http: this build has no operator's page yet; use the Linux build for it");
    }

    ExitStatus opened = OpenStation(invocation, err, setup);
    if (opened != ExitStatus::Ok) return opened;

    std::string error;
    station::Line line(setup.options);
    if (!line.Start(error)) return usage(error);

    Utf8Console utf8(terminal);
    StationOutput output(invocation, out, err, terminal);
    output.Follow(line);
    station::ConsoleStop stop([&line] { line.RequestStop(); });
    line.Run();
    output.End();
    if (line.Aborted()) {
        // The work in flight is left as it is: its backups say what to restore.
        for (const std::string& unfinished : line.Unfinished()) {
            err << "kestrune-cli: unfinished: " << unfinished << "\n";
        }
        err << std::flush;
        out << std::flush;
        // A closing console waits for this before it lets the process go.
        stop.Finished();
        std::_Exit(ExitCode(ExitStatus::Failed));
    }
    return output.AnyFailed() ? ExitStatus::Failed : ExitStatus::Ok;
}

}  // namespace cli
