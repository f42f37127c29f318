#pragma once

// The far end of a COM port that pty_ports.py serves: the bytes that
// reached it and the line settings they came with. The helper's files are
// read through Wine's Z: drive, from the fixture's folder.
#include <windows.h>

#include <string>

class WirePort {
public:
    explicit WirePort(const std::string& name);

    // The bytes received since the last call. A marker written through the
    // port, after them, shows that none is still on its way.
    std::string Received();
    // "speed=... bits=... parity=... stop=... rtscts=..." as the last
    // bytes found the line.
    std::string Format() const;
    // Sets the line from this side, as another program would.
    void SetLine(DWORD baudRate, BYTE stopBits, bool rtsCts);

private:
    std::string ReadCapture() const;
    // Writes bytes through the port, opened as the product opens it.
    bool Send(const std::string& bytes);

    std::string name_;
    size_t consumed_ = 0;
};
