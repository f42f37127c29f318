/*
 * Derives a Windows COM port's identity from its SetupAPI device chain. Instance ids are split at
 * backslashes, and the chain is walked from the port upward to the first USB device that is not an
 * interface. That device supplies the vendor:product, the serial and the hub location. IsOwnPort
 * uses the bus found this way, or else the kernel device name.
 */
#include "cli/ports/SetupIdentity.h"

#include <algorithm>
#include <cctype>

#include "station/PortPresence.h"

namespace cli {

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The parts of "USB\VID_10C4&PID_EA60\0001" between the backslashes.
std::vector<std::string> Parts(const std::string& id) {
    // Starts with one empty part, so an id without backslashes yields a single part.
    std::vector<std::string> parts(1);
    for (char c : id) {
        if (c == '\\') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// "VID_10C4&PID_EA60" (or with &MI_00, &REV_0100) -> "10c4:ea60".
std::string VendorProduct(const std::string& hardware) {
    const std::string upper = Upper(hardware);
    // Requires the fixed layout "VID_xxxx&PID_xxxx" of 17 characters, with "&PID_" at offset 8.
    if (upper.rfind("VID_", 0) != 0 || upper.size() < 17 || upper.compare(8, 5, "&PID_") != 0) {
        return {};
    }
    const std::string vendor = upper.substr(4, 4);
    const std::string product = upper.substr(13, 4);
    // Anything after the 17 characters must begin with '&', as in "&MI_00" or "&REV_0100".
    if (!IsHex(vendor) || !IsHex(product) || (upper.size() > 17 && upper[17] != '&')) return {};
    return Lower(vendor) + ":" + Lower(product);
}

// A digit run of at most nine digits, without its leading zeros.
bool Number(const std::string& text, std::string& number) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    // "0002" becomes "2", and "0000" becomes "0" because at least one digit is kept; at most nine
    // digits are accepted.
    number = text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
    return true;
}

}  // namespace

std::string HubLocation(const std::string& locationInformation) {
    const std::string upper = Upper(locationInformation);
    const std::string port = "PORT_#";
    const std::string hub = ".HUB_#";
    const size_t dot = upper.find(hub);
    // The text must start with "PORT_#" and contain ".HUB_#", compared in upper case.
    if (upper.rfind(port, 0) != 0 || dot == std::string::npos) return {};
    std::string portNumber;
    std::string hubNumber;
    if (!Number(upper.substr(port.size(), dot - port.size()), portNumber) ||
        !Number(upper.substr(dot + hub.size()), hubNumber)) {
        return {};
    }
    // For "Port_#0002.Hub_#0003", the port part "0002" gives "2" and the hub part "0003" gives
    // "3", so the result is "3-2".
    return hubNumber + "-" + portNumber;
}

SetupIdentity IdentityOf(const std::vector<SetupDevice>& chain) {
    SetupIdentity identity;
    if (chain.empty()) return identity;
    // The bus defaults to the enumerator of the port's own device, and becomes "USB" once a USB
    // device is found.
    identity.bus = Upper(Parts(chain.front().instanceId).front());
    for (const SetupDevice& device : chain) {
        const std::vector<std::string> parts = Parts(device.instanceId);
        if (parts.size() != 3 || Upper(parts[0]) != "USB") continue;
        const std::string vendorProduct = VendorProduct(parts[1]);
        if (vendorProduct.empty()) continue;
        identity.bus = "USB";
        // The vendor:product is taken from the first USB entry in the chain, even when that entry
        // is an interface.
        if (identity.vendorProduct.empty()) identity.vendorProduct = vendorProduct;
        // An interface of a composite device: the device itself is its parent.
        if (Upper(parts[1]).find("&MI_") != std::string::npos) continue;
        // Windows makes up an instance with '&' in it for a device without a
        // serial number.
        if (parts[2].find('&') == std::string::npos) identity.serial = parts[2];
        // Location and serial come from the device where the walk stops, the first USB entry that
        // is not an interface.
        identity.location = HubLocation(device.locationInformation);
        break;
    }
    return identity;
}

bool IsOwnPort(const PortDetails& port) {
    // A non-empty bus means SetupAPI found the port; otherwise the kernel's system name decides.
    if (!port.bus.empty()) return port.bus != "USB";
    return station::IsOwnPortName(port.systemName);
}

}  // namespace cli
