#include <windows.h>
// windows.h first: the device-class GUIDs and SetupAPI build on it.
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>

#include "cli/ports/PortDetails.h"
#include "cli/ports/PortList.h"

namespace cli {

namespace {

std::string Property(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    char buffer[1024] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(set, &info, property, &type,
                                           reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2,
                                           nullptr)) {
        return {};
    }
    return buffer;  // the first string of a list
}

std::string PortName(HDEVINFO set, SP_DEVINFO_DATA& info) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    char name[64] = {};
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    const LONG status =
        RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::string(name) : std::string();
}

// "USB\VID_10C4&PID_EA60&REV_0100" -> "10c4:ea60".
std::string VendorProduct(const std::string& hardwareId) {
    std::string upper = hardwareId;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const size_t vid = upper.find("VID_");
    const size_t pid = upper.find("PID_");
    if (vid == std::string::npos || pid == std::string::npos || vid + 8 > upper.size() ||
        pid + 8 > upper.size()) {
        return {};
    }
    std::string text = upper.substr(vid + 4, 4) + ":" + upper.substr(pid + 4, 4);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The last part of "USB\VID_10C4&PID_EA60\0001" is the serial number when
// the device has one; Windows makes up one with '&' in it otherwise.
std::string SerialOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
    char id[512] = {};
    if (!SetupDiGetDeviceInstanceIdA(set, &info, id, sizeof id, nullptr)) return {};
    const std::string text = id;
    const size_t slash = text.rfind('\\');
    if (slash == std::string::npos || text.rfind("USB\\", 0) != 0) return {};
    const std::string last = text.substr(slash + 1);
    return last.find('&') == std::string::npos ? last : std::string();
}

}  // namespace

std::vector<PortDetails> ScanSerialPorts() {
    std::vector<PortDetails> ports;
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set != INVALID_HANDLE_VALUE) {
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
            PortDetails port;
            port.device = PortName(set, info);
            if (port.device.rfind("COM", 0) != 0) continue;
            port.friendlyName = Property(set, info, SPDRP_FRIENDLYNAME);
            port.vendorProduct = VendorProduct(Property(set, info, SPDRP_HARDWAREID));
            port.serial = SerialOf(set, info);
            port.manufacturer = Property(set, info, SPDRP_MFG);
            port.location = Property(set, info, SPDRP_LOCATION_INFORMATION);
            port.driver = Property(set, info, SPDRP_SERVICE);
            ports.push_back(port);
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    // COM ports that no device of the ports class stands for (a virtual
    // port, or a system without SetupAPI's records).
    for (const PortEntry& entry : ListSerialPorts()) {
        const bool known = std::any_of(ports.begin(), ports.end(), [&](const PortDetails& p) {
            return p.device == entry.name;
        });
        if (!known) ports.push_back(PortDetails{entry.name, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    }
    std::sort(ports.begin(), ports.end(), [](const PortDetails& a, const PortDetails& b) {
        return NaturalLess(a.device, b.device);
    });
    return ports;
}

}  // namespace cli
