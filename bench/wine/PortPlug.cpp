// Lists a COM port in the registry's SERIALCOMM and takes it out again, at
// the moment the benchmark asks, from a Windows process that is already
// running: `wine reg add` would put a program's start in the time measured.
//
//   kestrune-port-plug.exe CONTROL_FOLDER COMn
// While CONTROL_FOLDER\plug exists the port is listed, and CONTROL_FOLDER\listed
// says so; CONTROL_FOLDER\quit ends it, with the port taken out. It writes
// CONTROL_FOLDER\ready once it watches, and CONTROL_FOLDER\error when the
// registry refuses.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

const wchar_t* const kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
// What a USB serial driver's value looks like; its own name, so that it
// replaces no other port's.
const wchar_t* const kValueName = L"\\Device\\KestruneBenchPort";

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Touch(const std::wstring& path, const std::string& text = "") {
    std::ofstream(path.c_str()) << text;
}

bool List(const std::wstring& port) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const DWORD bytes = static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t));
    const LONG status = RegSetValueExW(key, kValueName, 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(port.c_str()), bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

void Unlist() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return;  // no list, nothing listed
    }
    RegDeleteValueW(key, kValueName);
    RegCloseKey(key);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrune-port-plug.exe CONTROL_FOLDER COMn\n");
        return 2;
    }
    const std::wstring folder = std::wstring(argv[1]) + L"\\";
    const std::wstring port = argv[2];
    const std::wstring listed = folder + L"listed";
    Unlist();
    DeleteFileW(listed.c_str());
    Touch(folder + L"ready");
    bool isListed = false;
    while (!Exists(folder + L"quit")) {
        const bool wanted = Exists(folder + L"plug");
        if (wanted && !isListed) {
            if (!List(port)) {
                Touch(folder + L"error", "the registry refused SERIALCOMM's value\n");
                return 1;
            }
            Touch(listed);
        } else if (!wanted && isListed) {
            Unlist();
            DeleteFileW(listed.c_str());
        }
        isListed = wanted;
        Sleep(1);
    }
    Unlist();
    DeleteFileW(listed.c_str());
    return 0;
}
