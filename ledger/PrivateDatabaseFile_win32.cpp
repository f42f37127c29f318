#include "ledger/PrivateDatabaseFile.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <memory>
#include <vector>

// SQLite takes file names in UTF-8; the wide calls see the same file.
#include "base/WideText_win32.h"

namespace ledger {
namespace {

std::string Reason(const std::string& what, const std::string& path, DWORD code) {
    return what + " " + path + " (error " + std::to_string(code) + ")";
}

struct LocalDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// Full access for the user running us alone, inherited by what a folder
// holds (SQLite's -wal and -shm files beside the ledger), and no rights
// taken from the folders above.
std::unique_ptr<void, LocalDeleter> OwnerOnlyDescriptor(std::string& error) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        error = Reason("cannot read the user's token", "", GetLastError());
        return nullptr;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    const DWORD readError = GetLastError();
    CloseHandle(token);
    wchar_t* sid = nullptr;
    if (!read ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
        error = Reason("cannot read the user's identity", "", read ? GetLastError() : readError);
        return nullptr;
    }
    const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        error = Reason("cannot make the ledger's rights", "", GetLastError());
        return nullptr;
    }
    return std::unique_ptr<void, LocalDeleter>(descriptor);
}

// Given again once made: not every file system keeps the rights given at
// creation (Wine's drives among them).
bool Restrict(const std::string& path, SECURITY_ATTRIBUTES& rights, std::string& error) {
    if (!SetFileSecurityW(base::WideText(path).c_str(),
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                          rights.lpSecurityDescriptor)) {
        error = Reason("cannot make private", path, GetLastError());
        return false;
    }
    return true;
}

bool MakeParentDirectories(const std::string& path, SECURITY_ATTRIBUTES& rights,
                           std::string& error) {
    const size_t last = path.find_last_of("\\/");
    if (last == std::string::npos) return true;
    // Past a drive ("C:\") or a share's root ("\\server\share\").
    size_t from = 0;
    if (path.rfind("\\\\", 0) == 0) {
        from = path.find_first_of("\\/", 2);
        if (from != std::string::npos) from = path.find_first_of("\\/", from + 1);
        if (from == std::string::npos || from >= last) return true;
    } else if (path.size() > 2 && path[1] == ':') {
        from = 2;
    }
    for (size_t slash = path.find_first_of("\\/", from + 1);;
         slash = path.find_first_of("\\/", slash + 1)) {
        const std::string part = path.substr(0, std::min(slash, last));
        if (CreateDirectoryW(base::WideText(part).c_str(), &rights)) {
            if (!Restrict(part, rights, error)) return false;
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            error = Reason("cannot create the directory", part, GetLastError());
            return false;
        }
        if (slash >= last) return true;
    }
}

}  // namespace

bool CreatePrivateDatabaseFile(const std::string& path, std::string& error) {
    std::unique_ptr<void, LocalDeleter> descriptor = OwnerOnlyDescriptor(error);
    if (!descriptor) return false;
    SECURITY_ATTRIBUTES rights{sizeof rights, descriptor.get(), FALSE};
    if (!MakeParentDirectories(path, rights, error)) return false;
    // Shared: another station may have the ledger open.
    HANDLE file = CreateFileW(base::WideText(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &rights,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = Reason("cannot create the ledger", path, GetLastError());
        return false;
    }
    const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
    CloseHandle(file);
    return !made || Restrict(path, rights, error);
}

bool CreateNewPrivateFile(const std::string& path, std::string& error) {
    std::unique_ptr<void, LocalDeleter> descriptor = OwnerOnlyDescriptor(error);
    if (!descriptor) return false;
    SECURITY_ATTRIBUTES rights{sizeof rights, descriptor.get(), FALSE};
    HANDLE file = CreateFileW(base::WideText(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              &rights, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = Reason("cannot create", path, GetLastError());
        return false;
    }
    CloseHandle(file);
    return Restrict(path, rights, error);
}

void RemoveDatabaseFile(const std::string& path) {
    DeleteFileW(base::WideText(path).c_str());
}

bool DatabaseFileExists(const std::string& path) {
    return GetFileAttributesW(base::WideText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace ledger
