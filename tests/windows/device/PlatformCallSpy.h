#pragma once

// Records the platform calls of the device commands, in order and with
// their arguments: the serial-port calls on COM ports and the pauses
// (Sleep). It points this executable's import slots of kernel32 at
// recorders; every call goes on to the real function, so the ports, their
// failures and the pauses stay real.
#include <windows.h>

#include <map>
#include <set>

#include "tests/windows/device/DeviceTrace.h"

class PlatformCallSpy {
public:
    explicit PlatformCallSpy(DeviceTrace& trace);
    ~PlatformCallSpy();
    PlatformCallSpy(const PlatformCallSpy&) = delete;
    PlatformCallSpy& operator=(const PlatformCallSpy&) = delete;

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
    // Port handles closed since (a second close shows as "CloseHandle again").
    std::set<HANDLE> closed_;
};
