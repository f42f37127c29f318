/*
 * Tests the ledger's private file helpers on per-process paths under the temp folder.
 * CreatePrivateDatabaseFile must create the missing folders and the file with only the user's
 * rights, and it must leave the contents of an existing file alone. CreateNewPrivateFile must
 * refuse a path that already exists and name that path in its error. The rights check runs only
 * where KeepsRights finds a protected list, and each test removes what it made.
 */
#include "ledger/PrivateDatabaseFile.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/windows/support/FileRights.h"

namespace ledger {
namespace {

using testsupport::KeepsRights;
using testsupport::RightsOtherThanTheUsersAlone;

TEST(PrivateDatabaseFile, TheFileAndTheFoldersMadeForItAreTheUsersAlone) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string top =
        std::string(temp) + "kestrune ledger " + std::to_string(GetCurrentProcessId());
    const std::string path = top + "\\Kestrune\\ledger.sqlite3";
    std::string error;
    // Checking that the file is absent first shows that the file seen afterwards comes from the
    // create call. A leftover from an earlier run with the same process id stops the test here.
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
    // The file now holds "rows", so this second create must still succeed and must not truncate
    // the file.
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
    // The path now exists, so the call must fail, and its message must contain the path.
    EXPECT_FALSE(CreateNewPrivateFile(path, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    std::stringstream kept;
    kept << std::ifstream(path, std::ios::binary).rdbuf();
    EXPECT_EQ(kept.str(), "rows");
    // This also exercises RemoveDatabaseFile: afterwards DatabaseFileExists must report false.
    RemoveDatabaseFile(path);
    EXPECT_FALSE(DatabaseFileExists(path));
}

}  // namespace
}  // namespace ledger
