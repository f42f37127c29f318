#include <windows.h>

#include <cstdlib>
#include <optional>

#include "cli/station/StationConsole.h"
#include "station/ConsoleStop_win32.h"

namespace cli {

struct StationConsole::System {
    std::optional<station::ConsoleStop> stop;
    // The console's output code page before the board's UTF-8; 0: untouched.
    UINT previousCodePage = 0;
};

StationConsole::StationConsole(station::Line& line, bool terminal)
    : system_(std::make_unique<System>()) {
    if (terminal) {
        system_->previousCodePage = GetConsoleOutputCP();
        if (system_->previousCodePage && !SetConsoleOutputCP(CP_UTF8)) {
            system_->previousCodePage = 0;
        }
    }
    system_->stop.emplace([&line] { line.RequestStop(); });
}

StationConsole::~StationConsole() {
    system_->stop.reset();
    if (system_->previousCodePage) SetConsoleOutputCP(system_->previousCodePage);
}

void StationConsole::EndNow(int code) {
    if (system_->previousCodePage) SetConsoleOutputCP(system_->previousCodePage);
    // A closing console holds the process until now.
    system_->stop->Finished();
    std::_Exit(code);
}

}  // namespace cli
