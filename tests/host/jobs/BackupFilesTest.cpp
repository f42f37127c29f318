#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "jobs/BackupLocation.h"
#include "jobs/PrivateFile.h"

namespace {

base::Environment FakeEnvironment(std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(BackupLocation, StateDirectoryByTheXdgRules) {
    const struct {
        std::map<std::string, std::string> environment;
        bool windows;
        std::optional<std::string> dir;
    } cases[] = {
        {{{"XDG_STATE_HOME", "/s"}, {"HOME", "/h"}}, false, "/s/kestrune/backups"},
        {{{"HOME", "/h"}}, false, "/h/.local/state/kestrune/backups"},
        // A relative or empty XDG_STATE_HOME is to be ignored.
        {{{"XDG_STATE_HOME", "rel"}, {"HOME", "/h"}}, false, "/h/.local/state/kestrune/backups"},
        {{{"XDG_STATE_HOME", ""}, {"HOME", "/h"}}, false, "/h/.local/state/kestrune/backups"},
        {{}, false, std::nullopt},
        {{{"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}, {"HOME", "/h"}},
         true,
         "C:\\Users\\u\\AppData\\Local\\Kestrune\\backups"},
        {{{"HOME", "/h"}}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jobs::BackupDirectory(FakeEnvironment(c.environment), c.windows), c.dir)
            << (c.dir ? *c.dir : "none");
    }
}

TEST(BackupLocation, FileNamesFitEverySystem) {
    EXPECT_EQ(jobs::BackupFileName("0002:5B:12A1B2", "20261216T213000Z"),
              "0002-5B-12A1B2-20261216T213000Z.psr");
    EXPECT_EQ(jobs::BackupFileName("", "20261216T213000Z"), "unknown-20261216T213000Z.psr");
    EXPECT_EQ(jobs::NumberedFileName("a-1.psr", 1), "a-1.psr");
    EXPECT_EQ(jobs::NumberedFileName("a-1.psr", 3), "a-1-3.psr");
}

class PrivateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrune-cli-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // A permissive umask must not widen the files.
        oldMask_ = umask(0);
    }
    void TearDown() override {
        umask(oldMask_);
        std::system(("rm -rf '" + root_ + "'").c_str());
    }
    static std::string Contents(const std::string& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static mode_t Mode(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    }
    std::string root_;
    mode_t oldMask_ = 0;
};

TEST_F(PrivateFileTest, BackupsAreOwnerOnlyAndNeverOverwritten) {
    std::string dir = root_ + "/state/kestrune/backups";
    std::string error;
    std::string first = jobs::CreatePrivateFileIn(dir, "a.psr", "old\n", error);
    std::string second = jobs::CreatePrivateFileIn(dir, "a.psr", "new\n", error);
    ASSERT_EQ(first, dir + "/a.psr") << error;
    ASSERT_EQ(second, dir + "/a-2.psr") << error;
    EXPECT_EQ(Contents(first), "old\n");
    EXPECT_EQ(Contents(second), "new\n");
    EXPECT_EQ(Mode(first), 0600u);
    EXPECT_EQ(Mode(dir), 0700u);
    EXPECT_EQ(Mode(root_ + "/state"), 0700u);
}

TEST_F(PrivateFileTest, ReplacingTightensAnOpenFile) {
    std::string path = root_ + "/backup.psr";
    { std::ofstream(path) << "old"; }
    chmod(path.c_str(), 0644);
    std::string error;
    ASSERT_TRUE(jobs::ReplacePrivateFile(path, "&0293 = 0041\n", error)) << error;
    EXPECT_EQ(Contents(path), "&0293 = 0041\n");
    EXPECT_EQ(Mode(path), 0600u);
}

TEST_F(PrivateFileTest, FailuresSayWhy) {
    std::string error;
    { std::ofstream(root_ + "/file") << "x"; }
    EXPECT_EQ(jobs::CreatePrivateFileIn(root_ + "/file/sub", "a.psr", "x", error), "");
    EXPECT_NE(error.find(root_ + "/file"), std::string::npos) << error;
    EXPECT_FALSE(jobs::ReplacePrivateFile(root_ + "/missing/b.psr", "x", error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
