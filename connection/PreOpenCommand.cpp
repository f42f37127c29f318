#include "connection/PreOpenCommand.h"

#include <chrono>
#include <thread>

#include "connection/PortOpening.h"
#include "serial/SerialPort.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

namespace connection {

namespace {

const uint8_t kPreOpenCommand[9] = {'A', 'T', '+', 'B', 'T', 'I', '1', '\r', '\0'};

// The line's time for the nine bytes (10 bits each) and a margin: the port
// changes speed for the link right after.
std::chrono::milliseconds WireTime(uint32_t baud) {
    return std::chrono::milliseconds(sizeof kPreOpenCommand * 10 * 1000 / baud + 20);
}

}  // namespace

std::string LastPortError() {
#ifdef _WIN32
    DWORD code = GetLastError();
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 &&
           (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.')) {
        text[--length] = '\0';
    }
    return length > 0 ? std::string(text) : "error " + std::to_string(code);
#else
    return std::strerror(errno);
#endif
}

bool SendPreOpenCommand(const std::string& port, uint32_t dataBaud, std::string& error,
                        uint32_t readyWaitMs) {
    serial::SerialPort line;
    if (!OpenWhenReady(line, port, dataBaud, serial::Parity::None, readyWaitMs)) {
        error = "cannot open " + port + " at " + std::to_string(dataBaud) +
                " bit/s: " + LastPortError();
        return false;
    }
    if (!line.Write(kPreOpenCommand, sizeof kPreOpenCommand)) {
        error = "cannot write to " + port + ": " + LastPortError();
        return false;
    }
    std::this_thread::sleep_for(WireTime(dataBaud));
    return true;
}

}  // namespace connection
