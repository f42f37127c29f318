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

}  // namespace
}  // namespace keytext
