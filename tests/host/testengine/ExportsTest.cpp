// The exported C functions over a real pseudo-terminal, with the scripted
// chip on its other end.
#include <gtest/gtest.h>

#include <chrono>

#include "PtyChip.h"
#include "device/TestEngine.h"

namespace testengine_test {
namespace {

constexpr int32_t kTimeoutMs = 2000;

// Every refusal returns handle 0. Here the first argument is accepted only as 1, the path must be
// given, non-empty, existing and a terminal, baud 12345 is refused and so is a zero timeout.
TEST(TestEngineExports, OpenRefusesWhatItCannotOpen) {
    PtyChip pty;
    ASSERT_TRUE(pty.Ok());
    // The string belongs to pty, which lives to the end of the test, so the pointer stays valid
    // for every call.
    const char* path = pty.Path().c_str();
    EXPECT_EQ(openTestEngine(0, path, 9600, kTimeoutMs, 0), 0u);
    EXPECT_EQ(openTestEngine(2, path, 9600, kTimeoutMs, 0), 0u);
    EXPECT_EQ(openTestEngine(1, nullptr, 9600, kTimeoutMs, 0), 0u);
    EXPECT_EQ(openTestEngine(1, "", 9600, kTimeoutMs, 0), 0u);
    EXPECT_EQ(openTestEngine(1, "/nonexistent/ttyS0", 9600, kTimeoutMs, 0), 0u);
    EXPECT_EQ(openTestEngine(1, "/dev/null", 9600, kTimeoutMs, 0), 0u);  // not a terminal
    EXPECT_EQ(openTestEngine(1, path, 12345, kTimeoutMs, 0), 0u);
    EXPECT_EQ(openTestEngine(1, path, 9600, 0, 0), 0u);
}

TEST(TestEngineExports, OpenGivesUpWhenNothingAnswers) {
    // With no thread answering, open must give up; the 3 s bound checks that it returns soon after
    // its 300 ms timeout.
    PtyChip pty;  // never started: a silent line
    ASSERT_TRUE(pty.Ok());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(openTestEngine(1, pty.Path().c_str(), 9600, 300, 0), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(TestEngineExports, UnknownHandlesAreRefused) {
    uint16_t words[4];
    uint16_t length;
    uint32_t lap;
    uint8_t uap;
    uint16_t nap;
    // Handle 0 is never issued, and neither value was opened here, so every export must report
    // TE_STATUS_INVALID_HANDLE.
    for (uint32_t handle : {0u, 0xDEADBEEFu}) {
        EXPECT_EQ(closeTestEngine(handle), TE_STATUS_INVALID_HANDLE);
        EXPECT_EQ(psRead(handle, 1, 7, 4, words, &length), TE_STATUS_INVALID_HANDLE);
        EXPECT_EQ(psSize(handle, 1, 7, &length), TE_STATUS_INVALID_HANDLE);
        EXPECT_EQ(psWrite(handle, 1, 1, 1, words), TE_STATUS_INVALID_HANDLE);
        EXPECT_EQ(psClear(handle, 1, 1), TE_STATUS_INVALID_HANDLE);
        EXPECT_EQ(psReadBdAddr(handle, &lap, &uap, &nap), TE_STATUS_INVALID_HANDLE);
        EXPECT_EQ(bccmdSetColdReset(handle, 0), TE_STATUS_INVALID_HANDLE);
    }
}

TEST(TestEngineExports, SessionOverAPseudoTerminal) {
    PtyChip pty;
    ASSERT_TRUE(pty.Ok());
    // psReadBdAddr later returns these words as lap 0x123456 from the first two, uap 0x78 from the
    // third and nap 0x9ABC from the fourth.
    pty.chip.Put(0x0002, 0x0001, {0x0012, 0x3456, 0x0078, 0x9ABC});
    // A short reboot keeps the cold reset below quick; the end of the test checks that the chip
    // rebooted once.
    pty.chip.rebootMs = 50;
    pty.Start();

    uint32_t handle = openTestEngine(1, pty.Path().c_str(), 9600, kTimeoutMs, 0);
    ASSERT_NE(handle, 0u);
    // Words containing the bytes 0xC0 and 0xDB must pass through the line's encoding and come back
    // unchanged.
    const uint16_t value[] = {0x00C0, 0x00DB, 0xC0DB};
    EXPECT_EQ(psWrite(handle, 0x0293, 1, 3, value), TE_STATUS_OK);
    uint16_t words[2] = {};
    uint16_t length = 0;
    // A two-word buffer for a three-word key gets the first two words and length 2; psSize then
    // reports the full 3.
    EXPECT_EQ(psRead(handle, 0x0293, 7, 2, words, &length), TE_STATUS_OK);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(words[0], 0x00C0);
    EXPECT_EQ(words[1], 0x00DB);
    EXPECT_EQ(psSize(handle, 0x0293, 7, &length), TE_STATUS_OK);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(psClear(handle, 0x0293, 1), TE_STATUS_OK);
    // After the clear no store holds the key, and the chip's refusal comes back as a status above
    // TE_STATUS_CHIP_BASE.
    EXPECT_EQ(psSize(handle, 0x0293, 7, &length), TE_STATUS_CHIP_BASE + 3);
    uint32_t lap = 0;
    uint8_t uap = 0;
    uint16_t nap = 0;
    EXPECT_EQ(psReadBdAddr(handle, &lap, &uap, &nap), TE_STATUS_OK);
    EXPECT_EQ(lap, 0x123456u);
    EXPECT_EQ(uap, 0x78);
    EXPECT_EQ(nap, 0x9ABC);
    EXPECT_EQ(bccmdSetColdReset(handle, 0), TE_STATUS_OK);
    // The call after the cold reset still succeeds once the chip has rebooted.
    EXPECT_EQ(psReadBdAddr(handle, &lap, &uap, &nap), TE_STATUS_OK);

    EXPECT_EQ(closeTestEngine(handle), TE_STATUS_OK);
    EXPECT_EQ(closeTestEngine(handle), TE_STATUS_INVALID_HANDLE);
    EXPECT_EQ(psSize(handle, 0x0001, 7, &length), TE_STATUS_INVALID_HANDLE);

    // Reopening the same path gives a new non-zero handle, never the closed one.
    uint32_t again = openTestEngine(1, pty.Path().c_str(), 9600, kTimeoutMs, 0);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, handle);
    EXPECT_EQ(psSize(again, 0x0001, 7, &length), TE_STATUS_OK);
    EXPECT_EQ(closeTestEngine(again), TE_STATUS_OK);
    pty.Stop();
    // Only the cold reset rebooted the chip; closing and reopening did not.
    EXPECT_EQ(pty.chip.reboots, 1);
}

}  // namespace
}  // namespace testengine_test
