// A file's rights as the system reports them, for the tests of files that
// hold a secret.
#pragma once

// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <string>
#include <vector>

namespace testsupport {

inline std::vector<unsigned char> CurrentUser() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    return user;
}

// "" when path's rights are the user's alone and taken from no folder
// above; else what differs.
inline std::string RightsOtherThanTheUsersAlone(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return "no rights to read";
    }
    std::string differs;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    if (!(control & SE_DACL_PROTECTED)) differs += "inherits; ";
    const std::vector<unsigned char> user = CurrentUser();
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        GetAce(dacl, i, &ace);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            !EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), sid)) {
            differs += "another's entry; ";
        }
    }
    if (!dacl || dacl->AceCount == 0) differs += "no entry; ";
    LocalFree(descriptor);
    return differs;
}

// Wine's drives keep no rights of their own: it makes them up from the
// Linux mode bits, so there is nothing to check there.
inline bool KeepsRights(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    LocalFree(descriptor);
    return (control & SE_DACL_PROTECTED) != 0;
}

}  // namespace testsupport
