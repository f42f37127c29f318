// The COM-port watch as a program, for the end-to-end test that plugs and
// unplugs ports under it:
//   PortWatchProbe OUT STOP
// writes a line to OUT for each change ("COM9 appeared, opens" or "COM9
// gone") until a file STOP exists.
#include <windows.h>

#include <cstdio>
#include <string>

#include "station/ComPortWatch_win32.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FILE* out = std::fopen(argv[1], "w");
    if (!out) return 2;
    station::ComPortWatch watch;
    std::fprintf(out, "watching%s\n", watch.Notified() ? " with notifications" : "");
    std::fflush(out);
    while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES) {
        for (const station::SlotPresence& change : watch.Changes()) {
            if (!change.present) {
                std::fprintf(out, "%s gone\n", change.port.c_str());
                continue;
            }
            const std::string device = "\\\\.\\" + change.port;
            HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            const bool opens = port != INVALID_HANDLE_VALUE;
            if (opens) CloseHandle(port);
            std::fprintf(out, "%s appeared, %s\n", change.port.c_str(),
                         opens ? "opens" : "does not open");
        }
        std::fflush(out);
        WaitForSingleObject(watch.Event(), station::ComPortWatch::kPollMs);
    }
    std::fclose(out);
    return 0;
}
