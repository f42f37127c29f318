/*
 * Builds the list of serial ports from a sysfs tree and a device tree given as roots. Each tty
 * class entry that has a hardware device and a node under the device root becomes a port. Its
 * by-id and by-path names are found by resolving both links to the same canonical target, and its
 * USB attributes come from the nearest ancestor holding idVendor. Filesystem errors leave fields
 * empty instead of failing the scan.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "cli/ports/PortDetails.h"
#include "cli/ports/PortList.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// One line of a sysfs attribute, without its line end; empty when absent.
std::string Attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // Trailing CR and spaces are trimmed too; getline has already dropped the newline.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// The strings a USB device reports about itself: a control character or
// an escape sequence in them must not reach a terminal.
std::string DeviceText(const fs::path& file) {
    std::string text = Attribute(file);
    for (char& c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Bytes 0x80 and up are kept, so UTF-8 passes; only C0 controls and DEL become '?'.
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return text;
}

fs::path Resolved(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    // Any error, such as a dangling link, gives an empty path, which callers treat as not found.
    return error ? fs::path() : resolved;
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    // An error, such as a missing directory, ends the listing with what was read so far.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

// Stable names under devRoot/serial/KIND, by the device each stands for.
std::map<fs::path, std::string> StableNames(const fs::path& devRoot, const char* kind) {
    std::map<fs::path, std::string> names;
    const fs::path dir = devRoot / "serial" / kind;
    for (const std::string& name : Names(dir)) {
        const fs::path target = Resolved(dir / name);
        // When several names point at one device, the first in natural order wins.
        if (!target.empty() && !names.count(target)) names[target] = (dir / name).string();
    }
    return names;
}

// The USB device that a port hangs off: the nearest directory up that
// holds idVendor.
fs::path UsbDevice(fs::path dir, const fs::path& top) {
    std::error_code error;
    // Stops at the resolved sysfs root, so the walk never leaves the tree it was given.
    while (!dir.empty() && dir != top && dir != dir.root_path()) {
        if (fs::exists(dir / "idVendor", error)) return dir;
        dir = dir.parent_path();
    }
    return {};
}

}  // namespace

std::vector<PortDetails> ScanSysfsPorts(const std::string& sysRoot, const std::string& devRoot) {
    const fs::path sys(sysRoot);
    const fs::path dev(devRoot);
    const fs::path top = Resolved(sys);
    const auto byId = StableNames(dev, "by-id");
    const auto byPath = StableNames(dev, "by-path");
    std::vector<PortDetails> ports;
    std::error_code error;
    for (const std::string& name : Names(sys / "class" / "tty")) {
        const fs::path entry = sys / "class" / "tty" / name;
        if (!fs::exists(entry / "device", error)) continue;  // a virtual terminal
        if (Attribute(entry / "type") == "0") continue;      // a UART with no port
        const fs::path device = dev / name;
        // A tty with no node under the device root cannot be opened, so it is left out.
        if (!fs::exists(device, error)) continue;
        PortDetails port;
        port.device = device.string();
        // Resolved so the node matches the by-id and by-path links that resolve to it.
        const fs::path resolved = Resolved(device);
        if (auto it = byId.find(resolved); it != byId.end()) port.byId = it->second;
        if (auto it = byPath.find(resolved); it != byPath.end()) port.byPath = it->second;
        const fs::path deviceDir = Resolved(entry / "device");
        const fs::path driver = Resolved(deviceDir / "driver");
        if (!driver.empty()) port.driver = driver.filename().string();
        const fs::path usb = UsbDevice(deviceDir, top);
        if (!usb.empty()) {
            // The IDs are kept as the attributes give them: 10c4 and ea60 make 10c4:ea60, and the
            // USB directory's name, such as 1-1.2, is the location.
            port.vendorProduct = Attribute(usb / "idVendor") + ":" + Attribute(usb / "idProduct");
            port.serial = DeviceText(usb / "serial");
            port.manufacturer = DeviceText(usb / "manufacturer");
            port.product = DeviceText(usb / "product");
            port.location = usb.filename().string();
        }
        ports.push_back(port);
    }
    return ports;
}

}  // namespace cli
