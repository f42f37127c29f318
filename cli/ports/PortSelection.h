// -p serial:SERIAL and -p location:LOCATION: the one port that matches.
#pragma once

#include <string>
#include <vector>

#include "cli/ports/PortDetails.h"

namespace cli {

// A port name as the user gave it to the device to open: serial:... and
// location:... pick among ports, any other name is the device itself.
// False when none or several match, with error naming the candidates as
// `ports` shows them.
bool SelectPortAmong(const std::string& name, const std::vector<PortDetails>& ports,
                     std::string& device, std::string& error);
// As above, among the ports of this machine (scanned only when needed).
bool SelectPort(const std::string& name, std::string& device, std::string& error);

// The port a device name stands for: the device itself, one of its by-id or
// by-path names, or any link that leads to it (a udev rule's short name).
// Null when none is known.
const PortDetails* FindPort(const std::string& name, const std::vector<PortDetails>& ports);

}  // namespace cli
