// The console's stop requests as a program, for the end-to-end test that
// interrupts it:
//   ConsoleStopProbe OUT
// writes "ready", then "stop N" for each request, and ends after the
// second.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "station/ConsoleStop_win32.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    HANDLE requested = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> requests{0};
    station::ConsoleStop stop([&] {
        ++requests;
        SetEvent(requested);
    });
    FILE* out = std::fopen(argv[1], "w");
    if (!out) return 2;
    std::fputs("ready\n", out);
    std::fflush(out);
    int told = 0;
    while (told < 2) {
        if (WaitForSingleObject(requested, 60000) != WAIT_OBJECT_0) return 3;
        while (told < requests.load()) std::fprintf(out, "stop %d\n", ++told);
        std::fflush(out);
    }
    std::fclose(out);
    stop.Finished();
    return 0;
}
