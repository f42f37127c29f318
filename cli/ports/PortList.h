// `ports`: the serial ports that exist on this machine.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct PortEntry {
    std::string name;    // what -p takes: the stable name where there is one
    std::string device;  // the device it stands for (the same as name otherwise)
};

// Windows: the COM ports present, by number. Linux scans sysfs instead
// (ScanSysfsPorts).
std::vector<PortEntry> ListSerialPorts();

// "COM2" before "COM10", "ttyUSB2" before "ttyUSB10".
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace cli
