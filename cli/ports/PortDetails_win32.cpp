#include <windows.h>
// windows.h first: the device-class GUIDs and SetupAPI build on it.
#include <initguid.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>

#include "cli/ports/PortDetails.h"
#include "cli/ports/PortList.h"
#include "cli/ports/SetupIdentity.h"
#include "station/ComPortWatch_win32.h"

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

// The port's device and its parents, as far as the tree goes (a USB
// device sits a few levels under the root).
std::vector<SetupDevice> DeviceChain(DEVINST device) {
    std::vector<SetupDevice> chain;
    for (int depth = 0; depth < 16; ++depth) {
        char id[MAX_DEVICE_ID_LEN + 1] = {};
        if (CM_Get_Device_IDA(device, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) break;
        char location[512] = {};
        ULONG size = sizeof location - 1;
        if (CM_Get_DevNode_Registry_PropertyA(device, CM_DRP_LOCATION_INFORMATION, nullptr,
                                              location, &size, 0) != CR_SUCCESS) {
            location[0] = '\0';
        }
        chain.push_back({id, location});
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, device, 0) != CR_SUCCESS) break;
        device = parent;
    }
    return chain;
}

PortDetails& PortOf(std::vector<PortDetails>& ports, const std::string& device) {
    for (PortDetails& port : ports) {
        if (_stricmp(port.device.c_str(), device.c_str()) == 0) return port;
    }
    ports.push_back({});
    for (char c : device) ports.back().device += static_cast<char>(toupper(c));
    return ports.back();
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
            port.manufacturer = Property(set, info, SPDRP_MFG);
            port.driver = Property(set, info, SPDRP_SERVICE);
            const SetupIdentity identity = IdentityOf(DeviceChain(info.DevInst));
            port.vendorProduct = identity.vendorProduct;
            port.serial = identity.serial;
            port.location = identity.location;
            port.bus = identity.bus;
            ports.push_back(port);
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    // The registry's list is the truth of which ports exist: a port that
    // SetupAPI does not have is shown all the same, by its device name.
    for (const station::ListedPort& listed : station::ListedComPorts()) {
        PortOf(ports, listed.port).systemName = listed.systemName;
    }
    // COM ports with a DOS name alone (some virtual ports).
    for (const PortEntry& entry : ListSerialPorts()) PortOf(ports, entry.name);
    std::sort(ports.begin(), ports.end(), [](const PortDetails& a, const PortDetails& b) {
        return NaturalLess(a.device, b.device);
    });
    return ports;
}

}  // namespace cli
