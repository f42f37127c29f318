/*
 * Lists the COM ports from the registry and wakes a waiter when ports come or go. ListedComPorts
 * reads the SERIALCOMM values and keeps only names made of COM and digits. ComPortWatch creates an
 * auto-reset event; when cfgmgr32 exports CM_Register_Notification, it registers for COM-port
 * interface notifications whose callback sets that event. Changes hands the current list to
 * PortPresence, which gives the slots that appeared or left. The destructor unregisters before
 * closing the event.
 */
#include "station/ComPortWatch_win32.h"

#include <initguid.h>

#include <algorithm>

namespace station {
namespace {

// The COM-port device interface class.
DEFINE_GUID(kComPortInterface, 0x86e0d1e0, 0x8089, 0x11d0, 0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f,
            0x73);

// CM_Register_Notification, which this compiler's headers lack and Wine
// does not export: looked up at run time, and done without when missing.
struct InterfaceFilter {
    // size must hold sizeof the whole struct, union included, for the system to accept it.
    DWORD size;
    DWORD flags;
    DWORD type;  // 0: device interfaces of a class
    DWORD reserved;
    union {
        GUID interfaceClass;
        HANDLE target;
        WCHAR instanceId[200];
    } of;
};
using NotifyCallback = DWORD(CALLBACK*)(void* notification, void* context, DWORD action, void* data,
                                        DWORD dataSize);
using RegisterNotification = DWORD(WINAPI*)(InterfaceFilter* filter, void* context,
                                            NotifyCallback callback, void** notification);
using UnregisterNotification = DWORD(WINAPI*)(void* notification);

// context is the watch's event. Every action, arrival or removal alike, only sets it, and the
// waiter then re-reads the list.
DWORD CALLBACK Wake(void*, void* context, DWORD, void*, DWORD) {
    SetEvent(static_cast<HANDLE>(context));
    return ERROR_SUCCESS;
}

template <typename Function>
Function Lookup(const char* name) {
    // Gives null when the library or the export is missing; callers then do without notifications.
    HMODULE library = LoadLibraryW(L"cfgmgr32.dll");
    if (!library) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// The first call sizes the UTF-8 text and the second fills it; a failed sizing gives an empty
// string.
std::string Narrow(const wchar_t* text, size_t length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string narrow(static_cast<size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), size, nullptr,
                        nullptr);
    return narrow;
}

}  // namespace

std::vector<ListedPort> ListedComPorts() {
    std::vector<ListedPort> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return ports;  // no serial port at all
    }
    // Runs until ERROR_NO_MORE_ITEMS. A value that fails to read, does not fit the buffers, or is
    // not REG_SZ is skipped.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[64];
        DWORD dataBytes = sizeof data;
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataBytes);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;
        // The data as the registry holds it: not always ended by a zero.
        size_t length = dataBytes / sizeof(wchar_t);
        while (length > 0 && data[length - 1] == L'\0') --length;
        const std::string port = Narrow(data, length);
        // Only names a port can have: COM and a number.
        if (port.size() > 3 && (port.compare(0, 3, "COM") == 0 || port.compare(0, 3, "com") == 0) &&
            port.find_first_not_of("0123456789", 3) == std::string::npos) {
            ports.push_back({Narrow(name, nameLength), port});
        }
    }
    RegCloseKey(key);
    return ports;
}

ComPortWatch::ComPortWatch(std::vector<std::string> ports, OwnPortTest ownPort)
    : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      presence_(std::move(ports), std::move(ownPort)) {
    auto registerNotification = Lookup<RegisterNotification>("CM_Register_Notification");
    // Without the event or the export, notification_ stays null, so Notified() is false and only
    // polling finds changes.
    if (!event_ || !registerNotification) return;
    InterfaceFilter filter{};
    filter.size = sizeof filter;
    filter.type = 0;
    filter.of.interfaceClass = kComPortInterface;
    void* notification = nullptr;
    // Zero is success; on any other result the watch stays unnotified.
    if (registerNotification(&filter, event_, Wake, &notification) == 0) {
        notification_ = notification;
    }
}

ComPortWatch::~ComPortWatch() {
    if (notification_) {
        // Waits for a callback under way, which may still set the event.
        if (auto unregister = Lookup<UnregisterNotification>("CM_Unregister_Notification")) {
            unregister(notification_);
        }
    }
    // The event is closed only after unregistering, so a callback under way never sets a closed
    // handle.
    if (event_) CloseHandle(event_);
}

std::vector<SlotPresence> ComPortWatch::Changes() {
    // Each call reads the full list again, so ports whose drivers raise no notification are found
    // too.
    return presence_.Update(ListedComPorts());
}

}  // namespace station
