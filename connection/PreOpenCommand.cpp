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

// The nine bytes' time on the line (10 bits each): once they have left the
// driver's queue, a UART's FIFO may still send all of them.
std::chrono::milliseconds WireTime(uint32_t baud) {
    return std::chrono::milliseconds((sizeof kPreOpenCommand * 10 * 1000 + baud - 1) / baud);
}

// More before a change of speed: a bridge that still held a byte would send
// it at the new speed, where the adapter takes it for noise. At the same
// speed only the parity changes, and the last byte, the zero byte that the
// adapter ignores, is the one that could go out with it.
constexpr std::chrono::milliseconds kSpeedChangeMargin{20};
// How long the nine bytes may take to leave the driver's queue.
constexpr uint32_t kDrainWaitMs = 1000;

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

bool SendPreOpenCommand(serial::SerialPort& line, const std::string& port, uint32_t dataBaud,
                        uint32_t linkBaud, std::string& error, uint32_t readyWaitMs) {
    const bool ready = line.IsOpen()
                           ? line.SetFormat(dataBaud, serial::Parity::None)
                           : OpenWhenReady(line, port, dataBaud, serial::Parity::None, readyWaitMs);
    if (!ready) {
        error = "cannot open " + port + " at " + std::to_string(dataBaud) +
                " bit/s: " + LastPortError();
        return false;
    }
    if (!line.Write(kPreOpenCommand, sizeof kPreOpenCommand)) {
        error = "cannot write to " + port + ": " + LastPortError();
        return false;
    }
    if (!line.Drain(kDrainWaitMs)) {
        error = "cannot write to " + port + ": the bytes do not leave the port";
        return false;
    }
    std::this_thread::sleep_for(WireTime(dataBaud) + (dataBaud == linkBaud
                                                          ? std::chrono::milliseconds(0)
                                                          : kSpeedChangeMargin));
    return true;
}

}  // namespace connection
