/*
 * Opens the path for reading and refuses anything but a disk file that is not a directory. Through
 * the same handle it reads the file's owner and access list. It refuses the file when any read,
 * write or rights-changing grant goes to someone other than the owner, the running user, the
 * system account or the administrators. Only then are the bytes read. The owner and list point
 * into the returned security descriptor, so that descriptor is freed only after OwnerOnly has
 * looked at them.
 */
#include "web/OwnerOnlyFile.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <memory>
#include <vector>

#include "base/WideText_win32.h"

namespace web {

namespace {

// For example, ("cannot open it", 5) gives "cannot open it (error 5)".
std::string Reason(const char* what, DWORD code) {
    return std::string(what) + " (error " + std::to_string(code) + ")";
}

// Deleters for unique_ptr, so the file handle and the security descriptor are released on every
// return path.
struct HandleCloser {
    void operator()(void* handle) const { CloseHandle(handle); }
};
struct LocalDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The user running us, who may be another than the file's owner when an
// administrator made it.
std::vector<unsigned char> CurrentUser() {
    HANDLE token = nullptr;
    // On any failure the vector comes back empty, and OwnerOnly then matches no grant to the
    // running user.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This first call only learns the needed size; it fails for want of a buffer, and its result
    // is ignored.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
    CloseHandle(token);
    return user;
}

// Rights that let someone read the secret or make it theirs.
constexpr DWORD kRevealing = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ |
                             GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

// Every grant of those goes to the owner, the user running us, the system
// or the administrators, who can read any file anyway.
bool OwnerOnly(const ACL* dacl, PSID owner) {
    if (!dacl) return false;  // no list at all: everyone may do everything
    const std::vector<unsigned char> user = CurrentUser();
    PSID self = user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        // An entry that cannot be fetched makes the whole list count as not owner-only.
        if (!GetAce(const_cast<ACL*>(dacl), i, &ace)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // for what a folder holds
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            // Deny entries only take rights away, so they cannot widen who may read the secret and
            // are passed over.
            if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
            return false;  // a kind of grant not understood here
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        // A grant of rights outside kRevealing alone, such as reading attributes, does not matter.
        if ((allowed->Mask & kRevealing) == 0) continue;
        // The SID is stored in place, starting at SidStart inside the entry itself.
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((owner && EqualSid(sid, owner)) || (self && EqualSid(sid, self)) ||
            IsWellKnownSid(sid, WinLocalSystemSid) ||
            IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

bool ReadOwnerOnlyFile(const std::string& path, size_t maxSize, std::string& text,
                       std::string& error) {
    // FILE_SHARE_READ lets others read the file while it is open, but not write or delete it.
    HANDLE opened = CreateFileW(base::WideText(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            error = "no such file";
        } else {
            error = Reason("cannot open it", code);
        }
        return false;
    }
    std::unique_ptr<void, HandleCloser> file(opened);
    BY_HANDLE_FILE_INFORMATION information;
    // Pipes and consoles fail the GetFileType test; directories fail the attribute test.
    if (GetFileType(opened) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(opened, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "not a regular file";
        return false;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got = GetSecurityInfo(opened, SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &descriptor);
    if (got != ERROR_SUCCESS) {
        error = Reason("cannot read who may read it", got);
        return false;
    }
    // owner and dacl point into descriptor, so it has to live until OwnerOnly below is done.
    std::unique_ptr<void, LocalDeleter> keep(descriptor);
    if (!OwnerOnly(dacl, owner)) {
        // The icacls command drops inherited entries and replaces the current user's grants with
        // read alone.
        error = "others may read or write it; let only you read it: icacls \"" + path +
                "\" /inheritance:r /grant:r %USERNAME%:R";
        return false;
    }
    text.clear();
    char buffer[512];
    DWORD read = 0;
    // The size is tested before each read, so text may reach up to one 512-byte buffer past
    // maxSize; a read of zero bytes means end of file.
    while (text.size() <= maxSize) {
        if (!ReadFile(opened, buffer, sizeof buffer, &read, nullptr)) {
            error = Reason("cannot read it", GetLastError());
            return false;
        }
        if (read == 0) break;
        text.append(buffer, read);
    }
    return true;
}

}  // namespace web
