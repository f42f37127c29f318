#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/AdapterMachine.h"
#include "adapter/AirRadio.h"
#include "adapter/Pacer.h"
#include "adapter/Trace.h"
#include "adapter/UsbBridge.h"

namespace adapter {

// Runs the adapter on the terminal's master side until SIGTERM, SIGINT or
// SIGHUP: input to the machine, its output through the pacer (and the USB
// bridge, with a latency) to the line.
class EventLoop {
public:
    EventLoop(bool pace, TimeUs usbLatencyUs, Trace& trace)
        : pace_(pace), bridge_(usbLatencyUs), trace_(trace) {}

    // Blocks the stop signals so that they arrive through signalfd; call
    // before anything can be waiting for them.
    bool Prepare(std::string& error);
    // 0 after a stop signal; 1 when the line fails (error says why).
    int Run(int lineFd, AdapterMachine& machine, std::string& error);
    // With --air: the radio, and the stores it reads after each boot.
    void SetAir(AirRadio* air, const PsStores* stores) {
        air_ = air;
        stores_ = stores;
    }
    ~EventLoop();

    static TimeUs Now();

private:
    bool Transmit(AdapterMachine& machine, TimeUs now, std::string& error);
    // Writes what the bridge hands the host by now.
    bool Deliver(TimeUs now, std::string& error);

    int lineFd_ = -1;
    bool pace_;
    UsbBridge bridge_;
    Trace& trace_;
    int signalFd_ = -1;
    Pacer pacer_{kLineBitRate, kDataModeBitsPerByte};
    std::vector<uint8_t> line_;  // taken from the machine, not yet written
    size_t lineSent_ = 0;
    TimeUs start_ = 0;
    uint32_t hostSpeedSeen_ = 0;  // looked at on the last wake-up, before its read
    AirRadio* air_ = nullptr;
    const PsStores* stores_ = nullptr;
};

}  // namespace adapter
