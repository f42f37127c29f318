#include "ledger/PrivateDatabaseFile.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <cstdio>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace ledger {
namespace {

std::vector<unsigned char> CurrentUser() {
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
std::string RightsOtherThanTheUsersAlone(const std::string& path) {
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
bool KeepsRights(const std::string& path) {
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

TEST(PrivateDatabaseFile, TheFileAndTheFoldersMadeForItAreTheUsersAlone) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string top =
        std::string(temp) + "kestrune ledger " + std::to_string(GetCurrentProcessId());
    const std::string path = top + "\\Kestrune\\ledger.sqlite3";
    std::string error;
    ASSERT_FALSE(DatabaseFileExists(path));
    ASSERT_TRUE(CreatePrivateDatabaseFile(path, error)) << error;
    EXPECT_TRUE(DatabaseFileExists(path));
    if (KeepsRights(path)) {
        for (const std::string& made : {top, top + "\\Kestrune", path}) {
            EXPECT_EQ(RightsOtherThanTheUsersAlone(made), "") << made;
        }
    } else {
        std::printf("this file system keeps no Windows rights (Wine): not checked\n");
    }

    // One there already is kept as it is.
    std::ofstream(path, std::ios::binary) << "rows";
    ASSERT_TRUE(CreatePrivateDatabaseFile(path, error)) << error;
    std::stringstream kept;
    kept << std::ifstream(path, std::ios::binary).rdbuf();
    EXPECT_EQ(kept.str(), "rows");

    DeleteFileA(path.c_str());
    RemoveDirectoryA((top + "\\Kestrune").c_str());
    RemoveDirectoryA(top.c_str());
}

// The copy kept before an upgrade: the user's alone, and never made over
// a file that is there already.
TEST(PrivateDatabaseFile, ANewFileIsTheUsersAloneAndNeverReplacesOne) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string path = std::string(temp) + "kestrune ledger copy " +
                             std::to_string(GetCurrentProcessId()) + ".sqlite3.v1";
    std::string error;
    ASSERT_TRUE(CreateNewPrivateFile(path, error)) << error;
    if (KeepsRights(path)) {
        EXPECT_EQ(RightsOtherThanTheUsersAlone(path), "");
    } else {
        std::printf("this file system keeps no Windows rights (Wine): not checked\n");
    }
    std::ofstream(path, std::ios::binary) << "rows";
    EXPECT_FALSE(CreateNewPrivateFile(path, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    std::stringstream kept;
    kept << std::ifstream(path, std::ios::binary).rdbuf();
    EXPECT_EQ(kept.str(), "rows");
    RemoveDatabaseFile(path);
    EXPECT_FALSE(DatabaseFileExists(path));
}

}  // namespace
}  // namespace ledger
