#pragma once

// Records the serial-port calls that this executable makes on COM ports,
// in order and with their arguments, by pointing its import slots of
// kernel32 at recorders. Every call goes on to the real function, so the
// ports and their failures stay real.
#include <windows.h>

#include <map>

#include "tests/windows/device/DeviceTrace.h"

class SerialCallSpy {
public:
    explicit SerialCallSpy(DeviceTrace& trace);
    ~SerialCallSpy();
    SerialCallSpy(const SerialCallSpy&) = delete;
    SerialCallSpy& operator=(const SerialCallSpy&) = delete;

    // False when an import slot was not found (then nothing is recorded).
    bool Installed() const { return installed_; }
    // Only calls made while recording are traced: the tests' own use of
    // the ports stays out of the record.
    void Record(bool on) { recording_ = on; }

private:
    friend struct SpyHooks;
    bool installed_ = false;
    bool recording_ = false;
    DeviceTrace& trace_;
    // Open port handles with the state GetCommState last gave for each.
    std::map<HANDLE, DCB> ports_;
};
