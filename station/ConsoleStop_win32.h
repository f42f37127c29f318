// Ctrl-C, Ctrl-Break and the console's closing as the station's stop
// requests, as SIGINT and SIGTERM are on Linux: each Ctrl-C or Ctrl-Break
// is one request (the first lets started writes finish, the second ends at
// once); closing the console, logging off or shutting down is both at
// once, and the window stays until the station has said what was left
// unfinished (Windows gives a few seconds).
#pragma once

#include <windows.h>

#include <functional>

namespace station {

class ConsoleStop {
public:
    // requestStop is called from the system's handler thread; it must be
    // as safe to call there as Line::RequestStop is in a signal handler.
    explicit ConsoleStop(std::function<void()> requestStop);
    // Lets a closing console go; restores the default handling.
    ~ConsoleStop();
    ConsoleStop(const ConsoleStop&) = delete;
    ConsoleStop& operator=(const ConsoleStop&) = delete;

    // Called by the station once it has ended and said what it left: a
    // closing console waits for this.
    void Finished();

private:
    static BOOL WINAPI OnControl(DWORD event);

    std::function<void()> requestStop_;
    HANDLE finished_ = nullptr;
};

}  // namespace station
