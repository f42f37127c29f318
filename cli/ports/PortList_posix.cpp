/*
 * Lists Linux serial ports in two passes. First come the stable /dev/serial/by-id links, each
 * resolved to the device it points to. Then come the sysfs tty entries that have a hardware
 * device, have a /dev node and are not already named by a by-id link. Directory entries are
 * naturally sorted, so each pass comes out in name order.
 */
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "cli/ports/PortList.h"

namespace cli {

namespace {

std::vector<std::string> DirectoryEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* handle = ::opendir(dir.c_str());
    // A directory that cannot be opened, such as by-id when no USB adapter is plugged in, gives an
    // empty list.
    if (!handle) return names;
    while (dirent* entry = ::readdir(handle)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(handle);
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    // If resolving fails, the link path itself stands as the device.
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A terminal backed by hardware (a USB adapter, a UART). Legacy UARTs that
// the kernel always creates say "0" (no port) in their type.
bool IsSerialDevice(const std::string& name) {
    std::string sys = "/sys/class/tty/" + name;
    // A tty with no device link in sysfs is not backed by hardware.
    if (::access((sys + "/device").c_str(), F_OK) != 0) return false;
    std::ifstream type(sys + "/type");
    std::string value;
    // An unreadable or missing type file does not exclude the port.
    if (type >> value && value == "0") return false;
    return true;
}

}  // namespace

std::vector<PortEntry> ListSerialPorts() {
    std::vector<PortEntry> ports;
    std::set<std::string> named;
    const std::string byId = "/dev/serial/by-id/";
    for (const std::string& name : DirectoryEntries(byId)) {
        std::string device = RealPath(byId + name);
        ports.push_back({byId + name, device});
        named.insert(device);
    }
    for (const std::string& name : DirectoryEntries("/sys/class/tty")) {
        std::string device = "/dev/" + name;
        // A device already listed through its by-id name is skipped, so each device appears once.
        if (named.count(device) || !IsSerialDevice(name)) continue;
        if (::access(device.c_str(), F_OK) != 0) continue;
        ports.push_back({device, device});
    }
    return ports;
}

}  // namespace cli
