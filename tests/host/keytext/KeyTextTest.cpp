#include <gtest/gtest.h>

#include "keytext/KeyText.h"

namespace keytext {
namespace {

TEST(HexWord, TakesOneToFourDigitsAndNothingElse) {
    const std::pair<const char*, int> cases[] = {
        {"0", 0},    {"f", 0xF},    {"02b3", 0x2B3}, {"FFFF", 0xFFFF}, {"aBcD", 0xABCD},
        {"", -1},    {"12345", -1}, {"0x12", -1},    {"-1", -1},       {" 12", -1},
        {"12 ", -1}, {"g", -1},     {"+1", -1},
    };
    for (const auto& [text, expected] : cases) {
        uint16_t word = 0x5A5A;
        EXPECT_EQ(ParseHexWord(text, word), expected >= 0) << text;
        EXPECT_EQ(word, expected >= 0 ? expected : 0x5A5A) << text;
    }
}

TEST(KeyText, AFileMarkedAsUtf8AtItsStartReadsAsWithoutTheMark) {
    const std::string text = "// backup of 0002:5B:12A1B2\r\n&0293 = 0050 0031\r\n";
    for (const std::string& file : {text, "\xEF\xBB\xBF" + text}) {
        std::vector<KeyTextEntry> entries;
        std::string error;
        ASSERT_TRUE(ParseKeyText(file, "pump.psr", entries, error)) << error;
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].key, 0x293);
        EXPECT_EQ(entries[0].words, (std::vector<uint16_t>{0x50, 0x31}));
    }
    // Only at the start: elsewhere it is no entry.
    std::vector<KeyTextEntry> entries;
    std::string error;
    EXPECT_FALSE(
        ParseKeyText("&0293 = 0050\n\xEF\xBB\xBF&0294 = 0031\n", "pump.psr", entries, error));
    EXPECT_NE(error.find("pump.psr:2: expected an entry"), std::string::npos) << error;
}

}  // namespace
}  // namespace keytext
