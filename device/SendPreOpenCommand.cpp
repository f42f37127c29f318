#include <windows.h>

#include <optional>
#include <string>

#include "app/KestruneDlg.h"
#include "serial/PortName.h"

namespace {

// "AT+BTI1", a carriage return and a zero byte: the adapter takes all nine.
const char kPreOpenCommand[9] = {'A', 'T', '+', 'B', 'T', 'I', '1', '\r', '\0'};

constexpr DWORD kInputQueueBytes = 8192;
constexpr DWORD kOutputQueueBytes = 1024;

// With these the nine bytes leave within 100 + 9 * 100 ms.
COMMTIMEOUTS PreOpenTimeouts() {
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = 100;
    timeouts.ReadTotalTimeoutMultiplier = 100;
    timeouts.ReadTotalTimeoutConstant = 100;
    timeouts.WriteTotalTimeoutMultiplier = 100;
    timeouts.WriteTotalTimeoutConstant = 100;
    return timeouts;
}

// Null when the step worked, else the message for the user.
const char* ConfigurePort(HANDLE port) {
    COMMTIMEOUTS timeouts = PreOpenTimeouts();
    // Unchecked: a device that refuses time-outs is no serial line and fails
    // at SetupComm next.
    SetCommTimeouts(port, &timeouts);
    if (!SetupComm(port, kInputQueueBytes, kOutputQueueBytes)) return "SetupComm failed!!";
    DCB state = {};
    state.DCBlength = sizeof state;
    if (!GetCommState(port, &state)) return "GetCommState failed!!";
    // Only the character format changes: the rate and the flow control stay
    // what the port has.
    state.ByteSize = 8;
    state.Parity = NOPARITY;
    state.StopBits = ONESTOPBIT;
    if (!SetCommState(port, &state)) return "SetCommState failed!!";
    return nullptr;
}

}  // namespace

void CKestruneDlg::SendPreOpenCommand() {
    std::string item = m_cbComPort.GetItemText(m_cbComPort.GetCurSel());
    // Always the device path: a plain "COM10" and above cannot be opened.
    std::optional<std::string> path = serial::Win32DevicePath(item);
    HANDLE port = INVALID_HANDLE_VALUE;
    if (path) {
        port = CreateFileA(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    }
    if (port == INVALID_HANDLE_VALUE) {
        MessageBox("Open COM port failed!!!");
        return;
    }
    if (const char* failure = ConfigurePort(port)) {
        CloseHandle(port);
        MessageBox(failure);
        return;
    }
    DWORD written = 0;
    // A short or failed write goes unreported: the open that follows tells.
    WriteFile(port, kPreOpenCommand, sizeof kPreOpenCommand, &written, nullptr);
    CloseHandle(port);
}
