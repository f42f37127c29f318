// What the station asks of the system while its line runs: the stop
// requests (SIGINT and SIGTERM on Linux; Ctrl-C, Ctrl-Break and the
// console's closing on Windows: the first lets the work in flight finish,
// the second ends at once), and on Windows a console that shows the
// board's UTF-8.
#pragma once

#include <memory>

#include "station/Line.h"

namespace cli {

class StationConsole {
public:
    // terminal: standard output is the console the board is drawn on.
    StationConsole(station::Line& line, bool terminal);
    ~StationConsole();
    StationConsole(const StationConsole&) = delete;
    StationConsole& operator=(const StationConsole&) = delete;

    // After a second stop, once what was left unfinished is said: ends the
    // process at once, nothing destroyed, as the line's threads are still
    // at work. A closing console waits for this.
    [[noreturn]] void EndNow(int code);

private:
    struct System;
    std::unique_ptr<System> system_;
};

}  // namespace cli
