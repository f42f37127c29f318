/*
 * Builds a security descriptor that gives full access only to the user of the current process. It
 * reads that user's SID from the process token, writes it into SDDL text with a protected DACL
 * inherited by objects and containers, and converts the text to a descriptor. The descriptor is
 * then kept for the attributes handed to file and folder creation.
 */
#include "base/OwnerOnlyRights_win32.h"

// clang-format off
#include <sddl.h>
// clang-format on

#include <vector>

namespace base {

namespace {

std::string Reason(const char* what, DWORD code) {
    return std::string(what) + " (error " + std::to_string(code) + ")";
}

}  // namespace

bool OwnerOnlyRights::Make(std::string& error) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        error = Reason("cannot read the user's token", GetLastError());
        return false;
    }
    DWORD size = 0;
    // This first call only learns the size of the buffer, so its failure is expected and ignored.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    // The error is saved before CloseHandle, so a failed token read reports its own code rather
    // than one left by a later call.
    const DWORD readError = GetLastError();
    CloseHandle(token);
    wchar_t* sid = nullptr;
    if (!read ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
        error = Reason("cannot read the user's identity", read ? GetLastError() : readError);
        return false;
    }
    const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        error = Reason("cannot make the owner-only rights", GetLastError());
        return false;
    }
    // descriptor_ owns the memory and frees it with LocalFree, while attributes_ only points at
    // it. Until Make succeeds, attributes_ carries no descriptor.
    descriptor_.reset(descriptor);
    attributes_.lpSecurityDescriptor = descriptor;
    return true;
}

}  // namespace base
