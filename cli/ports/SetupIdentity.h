// What tells a Windows COM port apart, from SetupAPI's device tree: the
// port's device and its parents up to the USB device it belongs to (an
// FTDI port hangs off FTDIBUS, a composite device's off its interface).
// Pure, so the host tests it.
#pragma once

#include <string>
#include <vector>

#include "cli/ports/PortDetails.h"

namespace cli {

// One device of the tree: its instance id ("USB\VID_10C4&PID_EA60\0001")
// and its location information ("Port_#0002.Hub_#0003").
struct SetupDevice {
    std::string instanceId;
    std::string locationInformation;
};

struct SetupIdentity {
    std::string vendorProduct;  // "10c4:ea60"
    std::string serial;         // the USB device's own, when it has one
    std::string location;       // as location: takes it, "3-2"
    std::string bus;            // "USB", else the port's enumerator ("ACPI")
};

// chain: the port's device first, then its parents.
SetupIdentity IdentityOf(const std::vector<SetupDevice>& chain);

// "Port_#0002.Hub_#0003" -> "3-2": the hub's number, then its port, as
// Windows numbers them; empty for any other text.
std::string HubLocation(const std::string& locationInformation);

// Whether a port is one of the PC's own, not a slot unless named: SetupAPI
// puts it on a bus other than USB, or, where SetupAPI does not have it, the
// kernel names its device as the PC's serial driver does.
bool IsOwnPort(const PortDetails& port);

}  // namespace cli
