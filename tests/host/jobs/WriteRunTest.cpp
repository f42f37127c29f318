#include "jobs/WriteRun.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "ScriptedChip.h"
#include "VirtualLine.h"
#include "config/KeyMap.h"
#include "device/TestEngine.h"
#include "tests/host/common/QuietOutput.h"

namespace {

using testengine_test::ScriptedChip;
using testengine_test::VirtualLine;

using testfiles::QuietOutput;

// A restore against the scripted chip, its backups in a directory of the
// test's own.
class WriteRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrune-write-run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("XDG_STATE_HOME", root_.c_str(), 1);
        chip.Put(link::kStoreFactory, testengine::kKeyBdAddr, {0x00AB, 0xCDEF, 0x0012, 0x3456});
        ASSERT_EQ(session.Open(), TE_STATUS_OK);
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    jobs::WriteOutcome Restore(const keytext::KeyWords& backup) {
        jobs::WriteRequest request;
        request.source = jobs::WriteRequest::Source::Backup;
        request.backup = backup;
        std::string address;
        std::string firmware;
        return jobs::RunWrite(request, session, output, address, firmware);
    }

    std::string root_;
    ScriptedChip chip;
    VirtualLine line{chip};
    testengine::Session session{line, line, 5000};
    QuietOutput output;
};

TEST_F(WriteRunTest, ARestoredDataSpeedIsToldOnlyWhenItHasANumber) {
    const struct {
        const char* name;
        std::vector<uint16_t> format;
        std::optional<unsigned long> nextDataBaud;
    } cases[] = {
        {"115200", {472, 0, 0}, 115200},
        {"a code in no row", {0xFFFF, 0, 0}, std::nullopt},
        {"a code in the table but in no list", {15099, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chip.Put(link::kStoreImplementation, KEY_UART_FORMAT, {39, 0, 0});
        jobs::WriteOutcome outcome;
        ASSERT_NO_THROW(outcome = Restore({{KEY_UART_FORMAT, c.format}}));
        EXPECT_TRUE(outcome.ok) << outcome.message;
        EXPECT_EQ(outcome.verified, std::optional<bool>(true));
        EXPECT_FALSE(outcome.backup.empty());
        EXPECT_EQ(outcome.nextDataBaud, c.nextDataBaud);
        EXPECT_EQ(chip.Get(link::kStoreImplementation, KEY_UART_FORMAT), c.format);
    }
}

}  // namespace
