/*
 * Drives the far end of a COM port in tests. Send opens the port as the product does and writes
 * bytes, and the helper process copies whatever arrives into received-<name> in the fixture
 * folder. Received writes a unique marker, then polls that file until the marker shows up, and
 * returns the bytes between the previous marker and this one; consumed_ keeps that position from
 * one call to the next. The constructor calls Received once, so each test starts past everything
 * earlier tests sent. Format reads format-<name> with trailing line ends stripped, and SetLine
 * changes the baud rate, stop bits and RTS/CTS from this side.
 */
#include "tests/windows/device/WirePort.h"

#include "tests/windows/device/TestPorts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

constexpr ULONGLONG kArrivalLimitMs = 10000;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

HANDLE OpenPort(const std::string& name) {
    std::string path = "\\\\.\\" + name;
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

}  // namespace

WirePort::WirePort(const std::string& name) : name_(name) {
    Received();  // whatever earlier tests sent is not this test's
}

std::string WirePort::ReadCapture() const {
    return ReadFile(test_ports::Folder() + "\\received-" + name_);
}

std::string WirePort::Format() const {
    std::string line = ReadFile(test_ports::Folder() + "\\format-" + name_);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

bool WirePort::Send(const std::string& bytes) {
    HANDLE port = OpenPort(name_);
    if (port == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(port);
    return ok && written == bytes.size();
}

std::string WirePort::Received() {
    // Unique across the test programs, which share the ports.
    static int markers = 0;
    // The process id and a per-process counter keep each marker distinct, so a marker from another
    // test program, or an earlier one from this program, is never taken for this one.
    std::string marker = "\xA5<marker " + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(++markers) + ">\xA5";
    if (!Send(marker)) {
        ADD_FAILURE() << "cannot write the marker through " << name_;
        return "<no marker>";
    }
    ULONGLONG start = GetTickCount64();
    for (;;) {
        std::string capture = ReadCapture();
        // The search starts at consumed_, so a marker that was already matched is skipped.
        size_t at = capture.find(marker, consumed_);
        if (at != std::string::npos) {
            // Example: with consumed_ at 10 and the marker found at 25, the 15 bytes from offset
            // 10 are returned, and consumed_ moves to the end of the marker.
            std::string received = capture.substr(consumed_, at - consumed_);
            consumed_ = at + marker.size();
            return received;
        }
        if (GetTickCount64() - start > kArrivalLimitMs) {
            ADD_FAILURE() << "the marker written through " << name_ << " never reached "
                          << test_ports::Folder() << "\\received-" << name_;
            return "<no marker>";
        }
        Sleep(5);  // pty_ports.py, another process, copies the bytes to the file
    }
}

void WirePort::SetLine(DWORD baudRate, BYTE stopBits, bool rtsCts) {
    HANDLE port = OpenPort(name_);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << name_;
    // Reading the current state first keeps every field that is not set below, such as byte size
    // and parity.
    DCB state = {};
    state.DCBlength = sizeof state;
    EXPECT_TRUE(GetCommState(port, &state)) << name_;
    state.BaudRate = baudRate;
    state.StopBits = stopBits;
    state.fOutxCtsFlow = rtsCts;
    state.fRtsControl = rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    EXPECT_TRUE(SetCommState(port, &state)) << name_;
    CloseHandle(port);
}
