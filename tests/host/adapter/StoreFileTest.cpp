/*
 * Tests StoreFile, which reads and writes a store as text lines of the form '&KEY = WORD ...'.
 * Parse reports failures as 'file:line: reason' and changes its output map only on success. Format
 * writes text that Parse reads back to the same map. Load tells a missing file apart from a
 * malformed one, and Save replaces the file through a '.tmp' file. The last test forks a child
 * that saves over and over, kills it at random moments, and checks that the file is always a whole
 * old or whole new store.
 */
#include "adapter/StoreFile.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "tests/host/common/TempDir.h"

namespace adapter {
namespace {

using testfiles::ReadText;
using testfiles::TempDir;
using testfiles::WriteText;

TEST(StoreFileTest, ParsesTheChipTextForm) {
    // The input covers '//' comments, blank lines, optional spaces around '=', CRLF endings, tabs,
    // mixed-case hex, words shorter than four digits, a key with no words, and keys out of order.
    const std::string text =
        "// factory values\n"
        "\n"
        "&0299 = 483e\n"
        "  &1C2=0880   // trailing comment\r\n"
        "&0294 =\n"
        "&0001 = 0012 A1B2 5b 2\n"
        "\t&ffff = ffff\t0\n";
    KeyMap contents;
    std::string error;
    ASSERT_TRUE(StoreFile::Parse(text, "f.psr", contents, error)) << error;
    // KeyMap is ordered by key, so the file's line order does not matter. '&0294 =' gives an empty
    // value.
    const KeyMap expected{{0x0001, {0x0012, 0xA1B2, 0x005B, 0x0002}},
                          {0x01C2, {0x0880}},
                          {0x0294, {}},
                          {0x0299, {0x483E}},
                          {0xFFFF, {0xFFFF, 0x0000}}};
    EXPECT_EQ(contents, expected);
}

std::string ManyWords(int count) {
    std::string words;
    for (int i = 0; i < count; ++i) words += " 1";
    return words;
}

TEST(StoreFileTest, MalformedLinesAreRefusedWithFileLineAndReason) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"&0299 = 483e\n0299 = 1\n",
         "s.psr:2: expected an entry '&KEY = WORD ...', found '0299 = 1'"},
        {"&0299 483e\n", "s.psr:1: expected '=' after the key"},
        {"& = 1\n", "s.psr:1: key '' is not 1 to 4 hexadecimal digits"},
        {"&12345 = 1\n", "s.psr:1: key '12345' is not 1 to 4 hexadecimal digits"},
        {"& 0299 = 1\n", "s.psr:1: key ' 0299' is not 1 to 4 hexadecimal digits"},
        {"\n\n&0299 = 48 3g\n", "s.psr:3: word '3g' of key &0299 is not 1 to 4 hexadecimal digits"},
        {"&0299 = 10000\n", "s.psr:1: word '10000' of key &0299 is not 1 to 4 hexadecimal digits"},
        {"&0299 = 1 / 2\n", "s.psr:1: word '/' of key &0299 is not 1 to 4 hexadecimal digits"},
        {"&0299 = 1\x01\n", "s.psr:1: word '1\\x01' of key &0299 is not 1 to 4 hexadecimal digits"},
        {"&0299 = 1\n&299 = 2\n", "s.psr:2: key &0299 appears twice (first on line 1)"},
        {"&0001 =" + ManyWords(256) + "\n",
         "s.psr:1: key &0001 has 256 words; the chip keeps at most 255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // contents starts with one entry. Each failing parse must leave it exactly as it was.
        KeyMap contents{{7, {7}}};
        std::string error;
        EXPECT_FALSE(StoreFile::Parse(c.text, "s.psr", contents, error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(contents, (KeyMap{{7, {7}}}));
    }
}

TEST(StoreFileTest, FormatParsesBackToTheSameStore) {
    // This store has an empty value, a 255-word value and a value with zero words, to cover the
    // edge cases of the format.
    KeyMap contents{{0x0000, {}}, {0x0293, Value(255, 0xFFE9)}, {0xABCD, {0, 1, 0xC0DB}}};
    const std::string text = StoreFile::Format(contents, "first line\nsecond line");
    // Each line of the header becomes its own "// " line, ahead of the first entry.
    EXPECT_EQ(text.substr(0, 30), "// first line\n// second line\n&");
    // Format writes keys and words as four lowercase hex digits, and an empty value as a bare '='.
    EXPECT_NE(text.find("\n&0000 =\n"), std::string::npos);
    EXPECT_NE(text.find("\n&abcd = 0000 0001 c0db\n"), std::string::npos);
    KeyMap parsed;
    std::string error;
    ASSERT_TRUE(StoreFile::Parse(text, "x", parsed, error)) << error;
    EXPECT_EQ(parsed, contents);
}

TEST(StoreFileTest, LoadTellsMissingFromMalformedAndSaveReplacesTheFile) {
    TempDir dir;
    KeyMap contents;
    std::string error;
    EXPECT_EQ(StoreFile::Load(dir.File("none.psr"), contents, error),
              StoreFile::LoadResult::Missing);

    const std::string path = dir.File("store.psr");
    ASSERT_TRUE(StoreFile::Save(path, "&0001 = 1\n", error)) << error;
    ASSERT_TRUE(StoreFile::Save(path, "&0001 = 2\n", error)) << error;
    EXPECT_EQ(StoreFile::Load(path, contents, error), StoreFile::LoadResult::Loaded);
    EXPECT_EQ(contents, (KeyMap{{1, {2}}}));
    // After a successful save, no '.tmp' file is left behind.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    WriteText(path, "&0001 = 1\n&zz = 1\n");
    EXPECT_EQ(StoreFile::Load(path, contents, error), StoreFile::LoadResult::Malformed);
    EXPECT_EQ(error, path + ":2: key 'zz' is not 1 to 4 hexadecimal digits");

    // A path inside a folder that does not exist makes Save fail, with a reason containing "cannot
    // create".
    EXPECT_FALSE(StoreFile::Save(dir.File("no/such/dir.psr"), "", error));
    EXPECT_NE(error.find("cannot create"), std::string::npos);
}

// A store large enough that a save takes a while, so kills land inside it.
std::string BigStore(uint16_t fill) {
    KeyMap contents;
    // 200 keys of 255 words make a file large enough that a kill often lands during a save.
    for (uint16_t key = 0; key < 200; ++key) contents[key] = Value(255, fill);
    return StoreFile::Format(contents, "store");
}

TEST(StoreFileTest, KilledWhileSavingLeavesTheOldOrTheNewFile) {
    TempDir dir;
    const std::string path = dir.File("implementation.psr");
    // The child alternates texts[1], texts[0], and so on. Whichever save it dies in, the file
    // should hold one of these two texts.
    const std::string texts[2] = {BigStore(0x1111), BigStore(0x2222)};
    std::string error;
    ASSERT_TRUE(StoreFile::Save(path, texts[0], error)) << error;
    constexpr int kRounds = 25;
    std::mt19937 random(7);
    size_t seen[2] = {0, 0};
    size_t midSave = 0;
    for (int round = 0; round < kRounds; ++round) {
        int saves[2];
        // The pipe lets the child signal each finished save, so the parent can wait for one to
        // three saves before striking.
        ASSERT_EQ(::pipe(saves), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(saves[0]);
            for (unsigned i = 1;; ++i) {
                std::string ignored;
                StoreFile::Save(path, texts[i % 2], ignored);
                const char done = 1;
                if (::write(saves[1], &done, 1) != 1) ::_exit(1);
            }
        }
        ::close(saves[1]);
        // Let it finish a few saves, then strike at a varying point of the next.
        const int wait = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < wait; ++i) {
            char done;
            ASSERT_EQ(::read(saves[0], &done, 1), 1);
        }
        // A busy loop of random length, marked volatile so it is not optimised away, moves the
        // kill to a different point in the next save each round.
        for (volatile unsigned spin = random() % 2000000; spin > 0; --spin) {
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(saves[0]);

        // A temporary file left behind: the kill landed inside a save.
        if (std::filesystem::exists(path + ".tmp")) ++midSave;
        const std::string text = ReadText(path);
        // The file must never be partial or mixed. It is always one whole text, and it must also
        // Load cleanly.
        ASSERT_TRUE(text == texts[0] || text == texts[1]) << "round " << round;
        ++seen[text == texts[1] ? 1 : 0];
        KeyMap contents;
        ASSERT_EQ(StoreFile::Load(path, contents, error), StoreFile::LoadResult::Loaded) << error;
    }
    // Without at least one kill inside a save, and both texts seen, the test would prove nothing
    // about interrupted saves.
    EXPECT_GT(midSave, 0u);
    EXPECT_GT(seen[0], 0u);
    EXPECT_GT(seen[1], 0u);
    std::printf("kills inside a save: %zu of %d; first value %zu, second value %zu\n", midSave,
                kRounds, seen[0], seen[1]);
}

}  // namespace
}  // namespace adapter
