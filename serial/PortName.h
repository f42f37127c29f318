#pragma once

#include <optional>
#include <string>

namespace serial {

// The Win32 device path of a COM port name: "COM3" and "\\.\COM3" both give
// "\\.\COM3" (without the prefix Windows cannot open COM10 and above).
// Anything that is not COM followed by a port number 1-255 gives nothing, so
// a name can never reach CreateFile as a file path.
std::optional<std::string> Win32DevicePath(const std::string& name);

}  // namespace serial
