/*
 * Tests MakePrivateFolders and MakePrivateFoldersAbove. They create each missing folder along a
 * path with mode 0700 and leave folders that already exist as they are. On failure they return
 * false, name the path that failed and leave errno set. The Above form creates only the folders
 * that contain a file path, not the file itself.
 */
#include "base/PrivateFolders_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "tests/host/common/TempDir.h"

namespace {

// -1 when absent or not a folder.
int FolderMode(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
    // Masking with 07777 keeps the permission bits plus the setuid, setgid and sticky bits, so an
    // extra bit would also fail the 0700 checks.
    return static_cast<int>(info.st_mode & 07777);
}

TEST(PrivateFoldersTest, MakesEveryMissingFolderForTheUserAlone) {
    testfiles::TempDir temp;
    std::string failed;
    ASSERT_TRUE(base::MakePrivateFolders(temp.File("a/b/c"), failed)) << failed;
    EXPECT_EQ(FolderMode(temp.File("a")), 0700);
    EXPECT_EQ(FolderMode(temp.File("a/b")), 0700);
    EXPECT_EQ(FolderMode(temp.File("a/b/c")), 0700);
}

TEST(PrivateFoldersTest, LeavesAFolderThatIsThereAsItIs) {
    testfiles::TempDir temp;
    ASSERT_EQ(::mkdir(temp.File("shared").c_str(), 0755), 0);
    // chmod after mkdir so that the process umask cannot leave the folder with fewer bits than
    // 0755.
    ASSERT_EQ(::chmod(temp.File("shared").c_str(), 0755), 0);
    std::string failed;
    ASSERT_TRUE(base::MakePrivateFolders(temp.File("shared/own"), failed)) << failed;
    EXPECT_EQ(FolderMode(temp.File("shared")), 0755);
    EXPECT_EQ(FolderMode(temp.File("shared/own")), 0700);
    // Running it again on a folder that already exists still succeeds.
    EXPECT_TRUE(base::MakePrivateFolders(temp.File("shared/own"), failed));
}

TEST(PrivateFoldersTest, AFileInTheWayIsNamedAsTheFolderThatFailed) {
    struct Case {
        const char* dir;
        const char* failed;
    };
    // The reported failure is the file in the way, whether the path names the file itself or goes
    // through it.
    for (const Case& c : {Case{"file", "file"}, Case{"file/below", "file"}}) {
        testfiles::TempDir temp;
        testfiles::WriteText(temp.File("file"), "x");
        std::string failed;
        errno = 0;
        EXPECT_FALSE(base::MakePrivateFolders(temp.File(c.dir), failed)) << c.dir;
        EXPECT_EQ(errno, ENOTDIR) << c.dir;
        EXPECT_EQ(failed, temp.File(c.failed));
    }
}

TEST(PrivateFoldersTest, MakesTheFoldersAboveAFileButNotTheFile) {
    testfiles::TempDir temp;
    std::string failed;
    ASSERT_TRUE(base::MakePrivateFoldersAbove(temp.File("a/b/ledger.db"), failed)) << failed;
    EXPECT_EQ(FolderMode(temp.File("a/b")), 0700);
    EXPECT_EQ(FolderMode(temp.File("a/b/ledger.db")), -1);
    // A bare file name has no folder to create, and the call succeeds.
    EXPECT_TRUE(base::MakePrivateFoldersAbove("ledger.db", failed));
}

}  // namespace
