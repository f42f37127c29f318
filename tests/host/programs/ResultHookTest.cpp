// The result hook against real programs: what it reads, how it fails.
#include "programs/ResultHook.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "tests/host/common/TempDir.h"

namespace programs {
namespace {

TEST(ResultHook, TheCommandReadsTheResultOnItsStandardInput) {
    testfiles::TempDir dir;
    const std::string out = dir.File("got.json");
    const std::string json = R"j({"schema":1,"event":"result","unit":"SN 1; $(rm -rf x)"})j";
    EXPECT_EQ(ResultHook({"sh", "-c", "cat >\"$0\"", out}).Run(json), "");
    EXPECT_EQ(testfiles::ReadText(out), json + "\n");
}

TEST(ResultHook, AFailingOrHangingCommandIsToldNeverFatal) {
    // More than a pipe holds, to a program that reads none of it: the
    // station must neither block nor die of a broken pipe.
    const std::string big(1 << 20, 'x');
    const struct {
        std::vector<std::string> command;
        int timeoutMs;
        const char* message;
    } cases[] = {
        {{"sh", "-c", "echo 'mes: refused' >&2; exit 4"},
         10000,
         "sh failed with exit status 4: mes: refused"},
        {{"kestrune-no-such-hook"}, 10000, "cannot run kestrune-no-such-hook: "},
        {{"sh", "-c", "exec sleep 30"}, 300, "sh did not end within 0 s and was stopped"},
    };
    for (const auto& c : cases) {
        const std::string error = ResultHook(c.command, c.timeoutMs).Run(big);
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

// A station holds the terminal's resizes back in its threads; the
// programs it starts begin with no signal held.
TEST(ResultHook, TheCommandStartsWithNoSignalHeldBack) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGWINCH);
    sigaddset(&held, SIGPIPE);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &held, &before), 0);
    // Run as it is: a shell would clear the mask itself.
    const std::string error =
        ResultHook({"awk", "/^SigBlk/ { print $2 > \"/dev/stderr\"; exit 1 }", "/proc/self/status"})
            .Run("{}");
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(error, "awk failed with exit status 1: 0000000000000000");
}

}  // namespace
}  // namespace programs
