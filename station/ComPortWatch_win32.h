// COM ports that come and go on Windows: the registry's list of serial
// ports (HARDWARE\DEVICEMAP\SERIALCOMM) is the truth, read at least twice a
// second, because some drivers' ports raise no notification; a device
// notification for COM-port interfaces wakes the reader at once.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "station/PortPresence.h"

namespace station {

// The COM ports the registry lists now: SERIALCOMM's values, each the
// kernel's device name and the port's name.
std::vector<ListedPort> ListedComPorts();

class ComPortWatch {
public:
    static constexpr DWORD kPollMs = 500;

    // ports: the -p ports alone, or every COM port but the PC's own when
    // empty (see PortPresence).
    explicit ComPortWatch(std::vector<std::string> ports = {}, OwnPortTest ownPort = {});
    ~ComPortWatch();
    ComPortWatch(const ComPortWatch&) = delete;
    ComPortWatch& operator=(const ComPortWatch&) = delete;

    // Set when the system told of a COM port's interface coming or going;
    // to be waited on for at most kPollMs, then Changes() called.
    HANDLE Event() const { return event_; }
    // Whether the system's notifications are had at all; without them the
    // list is only read every kPollMs.
    bool Notified() const { return notification_ != nullptr; }

    std::vector<SlotPresence> Changes();
    // The ports left out as the PC's own, once each time they appear.
    std::vector<std::string> TakeNotes() { return presence_.TakeNotes(); }

private:
    HANDLE event_ = nullptr;
    void* notification_ = nullptr;
    PortPresence presence_;
};

}  // namespace station
