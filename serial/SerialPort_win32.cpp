#include "serial/SerialPort.h"

#include <windows.h>

#include "serial/PortName.h"

namespace serial {

namespace {

// A write that makes no progress for this long has failed (a port whose
// device is gone, or held by flow control that we never asked for).
constexpr DWORD kWriteTimeoutConstantMs = 2000;
constexpr DWORD kWriteTimeoutPerByteMs = 2;
// ReadTotalTimeoutConstant must stay below MAXDWORD; longer waits loop.
constexpr uint32_t kMaxReadWaitMs = 60000;
// A read returns this long after the bytes stop coming. (Wine does not
// return at the first byte for an interval and multiplier of MAXDWORD.)
constexpr DWORD kReadIntervalMs = 1;

HANDLE AsHandle(void* handle) {
    return static_cast<HANDLE>(handle);
}

bool SetLineFormat(HANDLE port, uint32_t baud, Parity parity, unsigned stopBits = 1) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return false;
    dcb.BaudRate = baud;
    dcb.fBinary = TRUE;
    dcb.fParity = parity != Parity::None;
    dcb.ByteSize = 8;
    dcb.Parity = parity == Parity::Even ? EVENPARITY : parity == Parity::Odd ? ODDPARITY : NOPARITY;
    dcb.StopBits = stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (SetCommState(port, &dcb)) return true;
    // A port without a parity bit (a pseudo-terminal under Wine) refuses
    // a parity bit; the link's CRC checks every frame all the same.
    dcb.fParity = FALSE;
    dcb.Parity = NOPARITY;
    return SetCommState(port, &dcb) != 0;
}

bool Configure(HANDLE port, uint32_t baud, Parity parity) {
    if (!SetupComm(port, 4096, 4096)) return false;
    if (!SetLineFormat(port, baud, parity)) return false;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutConstantMs;
    timeouts.WriteTotalTimeoutMultiplier = kWriteTimeoutPerByteMs;
    if (!SetCommTimeouts(port, &timeouts)) return false;
    // Stale input only: what was written before must still go out.
    return PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR) != 0;
}

}  // namespace

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Open(const std::string& name, uint32_t baud, Parity parity) {
    Close();
    std::optional<std::string> path = Win32DevicePath(name);
    if (!path || baud == 0) return false;
    HANDLE port = CreateFileA(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) return false;
    if (!Configure(port, baud, parity)) {
        CloseHandle(port);
        return false;
    }
    handle_ = port;
    readTimeoutMs_ = UINT32_MAX;
    return true;
}

bool SerialPort::IsOpen() const {
    return handle_ != nullptr;
}

bool SerialPort::Write(const uint8_t* data, size_t size) {
    if (!handle_) return false;
    while (size > 0) {
        DWORD chunk = size > 4096 ? 4096 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(AsHandle(handle_), data, chunk, &written, nullptr)) return false;
        if (written == 0) return false;  // timed out without progress
        data += written;
        size -= written;
    }
    return true;
}

long SerialPort::Read(uint8_t* buffer, size_t max, uint32_t timeoutMs) {
    if (!handle_) return -1;
    if (max == 0) return 0;
    uint32_t wait = timeoutMs > kMaxReadWaitMs ? kMaxReadWaitMs : timeoutMs;
    if (wait != readTimeoutMs_) {
        // Without a wait: what is there, at once. Otherwise: the bytes of a
        // burst as soon as it pauses, or nothing at the time-out.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = wait == 0 ? MAXDWORD : kReadIntervalMs;
        timeouts.ReadTotalTimeoutConstant = wait;
        timeouts.WriteTotalTimeoutConstant = kWriteTimeoutConstantMs;
        timeouts.WriteTotalTimeoutMultiplier = kWriteTimeoutPerByteMs;
        if (!SetCommTimeouts(AsHandle(handle_), &timeouts)) return -1;
        readTimeoutMs_ = wait;
    }
    DWORD chunk = max > 4096 ? 4096 : static_cast<DWORD>(max);
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), buffer, chunk, &got, nullptr)) return -1;
    return static_cast<long>(got);
}

bool SerialPort::Drain(uint32_t waitMs) {
    if (!handle_) return false;
    const ULONGLONG giveUp = GetTickCount64() + waitMs;
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        // A driver that cannot tell is taken at its word that it took them.
        if (!ClearCommError(AsHandle(handle_), &errors, &status) || status.cbOutQue == 0) {
            return true;
        }
        if (GetTickCount64() >= giveUp) return false;
        Sleep(1);
    }
}

bool SerialPort::SetFormat(uint32_t baud, Parity parity, unsigned stopBits) {
    return handle_ && baud != 0 && SetLineFormat(AsHandle(handle_), baud, parity, stopBits);
}

void SerialPort::Close() {
    if (handle_) {
        CloseHandle(AsHandle(handle_));
        handle_ = nullptr;
    }
}

}  // namespace serial
