#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/AdapterMachine.h"
#include "adapter/AirFaults.h"

namespace adapter {

struct Options {
    std::string storeDir;
    std::string factoryFile;  // empty: the one shipped next to the program
    std::string linkPath;     // empty: no symlink
    std::string tracePath;    // empty: no trace; "-": standard output
    std::string airDir;       // empty: no radio
    AirFaults airFaults;
    MachineOptions machine;
    bool pace = true;
    // The USB bridge's latency timer; 0: no bridge.
    uint32_t usbLatencyMs = 0;
    bool help = false;
};

// Parses the arguments after the program name. False with a message in
// error when they are not valid.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
std::string UsageText();

}  // namespace adapter
