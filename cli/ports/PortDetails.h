// What tells serial ports apart: for `ports`, and for -p serial:SERIAL and
// -p location:LOCATION.
#pragma once

#include <string>
#include <vector>

namespace cli {

// Empty fields are not known for the port.
struct PortDetails {
    std::string device;         // /dev/ttyUSB0, COM3
    std::string byId;           // /dev/serial/by-id/... (Linux)
    std::string byPath;         // /dev/serial/by-path/... (Linux)
    std::string vendorProduct;  // "10c4:ea60"
    std::string serial;
    std::string manufacturer;
    std::string product;
    std::string location;  // the USB bus-port path, "1-1.2"
    std::string driver;
    std::string friendlyName;  // Windows
    std::string systemName;    // Windows: the kernel's device, "\Device\Serial0"
    std::string bus;           // Windows: "USB", or where SetupAPI has it ("ACPI")
};

// The ports of this machine, by device name.
std::vector<PortDetails> ScanSerialPorts();

// Linux: the terminals under sysRoot (/sys) that hardware backs and that
// have a device under devRoot (/dev); legacy UARTs that the kernel makes
// without a port (type 0) are left out.
std::vector<PortDetails> ScanSysfsPorts(const std::string& sysRoot, const std::string& devRoot);

}  // namespace cli
