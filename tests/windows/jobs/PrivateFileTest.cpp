/*
 * Tests jobs::CreatePrivateFileIn and ReplacePrivateFile in a folder two levels below the temp
 * path, named with the process id. Creating the same name twice must give pump.psr and then
 * pump-2.psr, and the replace must change the first file in place. Where the file system keeps
 * Windows rights, each made folder and file must grant rights only to the user. The files and
 * folders are removed at the end.
 */
#include "jobs/PrivateFile.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/windows/support/FileRights.h"

namespace {

using testsupport::KeepsRights;
using testsupport::RightsOtherThanTheUsersAlone;

std::string Contents(const std::string& path) {
    std::stringstream read;
    read << std::ifstream(path, std::ios::binary).rdbuf();
    return read.str();
}

// A backup holds the PIN: in a folder the user names, it and the folders
// made for it are the user's alone, and an older one is never overwritten.
TEST(PrivateFile, BackupsAndTheirFoldersAreTheUsersAloneAndNeverOverwritten) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string top =
        std::string(temp) + "kestrune backups " + std::to_string(GetCurrentProcessId());
    const std::string dir = top + "\\line 2";
    std::string error;
    const std::string first = jobs::CreatePrivateFileIn(dir, "pump.psr", "&0294 = 0031", error);
    ASSERT_FALSE(first.empty()) << error;
    const std::string second = jobs::CreatePrivateFileIn(dir, "pump.psr", "&0294 = 0032", error);
    ASSERT_FALSE(second.empty()) << error;
    EXPECT_EQ(first, dir + "\\pump.psr");
    EXPECT_EQ(second, dir + "\\pump-2.psr");
    EXPECT_EQ(Contents(first), "&0294 = 0031");
    EXPECT_EQ(Contents(second), "&0294 = 0032");

    ASSERT_TRUE(jobs::ReplacePrivateFile(first, "&0294 = 0033", error)) << error;
    EXPECT_EQ(Contents(first), "&0294 = 0033");

    // Wine's drives report no protected rights list, so the rights check would fail there for
    // reasons unrelated to the code under test.
    if (KeepsRights(first)) {
        for (const std::string& made : {top, dir, first, second}) {
            EXPECT_EQ(RightsOtherThanTheUsersAlone(made), "") << made;
        }
    } else {
        std::printf("this file system keeps no Windows rights (Wine): not checked\n");
    }
    // Files go first because RemoveDirectoryA removes only empty folders, and the inner folder
    // goes before the outer one for the same reason.
    for (const std::string& path : {first, second}) DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
    RemoveDirectoryA(top.c_str());
}

}  // namespace
