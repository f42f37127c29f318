/*
 * Tests the word encodings of configuration values: fixed-width uppercase hex, lenient hex parsing
 * of address fields, a peer address spread over four words and read back, text stored one
 * sign-extended byte per word or two bytes per word, the baud row and code table, and the
 * four-digit factory PIN check. The peer-address test runs the full path from typed form fields
 * through words and back to the shown form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Encodings.h"
#include "config/KeyMap.h"

namespace {

using Words = std::vector<uint16_t>;

std::string Repeat(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

TEST(HexFormat, WritesExactWidthUppercaseWithLeadingZerosAndNoTerminator) {
    struct Case {
        int width;
        uint32_t value;
        const char* expected;
    };
    const Case cases[] = {
        {2, 0x00, "00"},          {2, 10, "0A"},
        {2, 0xFF, "FF"},          {4, 0, "0000"},
        {4, 0x1A2B, "1A2B"},      {4, 65535, "FFFF"},
        {6, 0, "000000"},         {6, 0xABCD, "00ABCD"},
        {6, 0x12AB, "0012AB"},    {6, 0xFFFFFF, "FFFFFF"},
        {6, 0x1234567, "234567"},  // wider than 24 bits: the low 24
    };
    // The buffer is filled with '#' first, so a formatter writing past its width, or writing a
    // terminator, shows up in the byte after the digits.
    for (const Case& c : cases) {
        char buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        if (c.width == 2) FormatHex2(static_cast<uint8_t>(c.value), buffer);
        if (c.width == 4) FormatHex4(static_cast<uint16_t>(c.value), buffer);
        if (c.width == 6) FormatHex6(c.value, buffer);
        EXPECT_EQ(std::string(buffer, c.width), c.expected) << c.width << " " << c.value;
        EXPECT_EQ(buffer[c.width], '#') << "wrote past " << c.width << " characters";
    }
}

// Parsing skips leading blanks, takes an optional sign and 0x prefix, and stops at the first
// non-hex character. A minus wraps ("-1" is 0xFFFFFFFF), and digits beyond eight keep the low 32
// bits ("123456789" gives 0x23456789).
TEST(AddressField, ParsesHexWithSpacePrefixesAndSigns) {
    struct Case {
        const char* text;
        uint32_t expected;
    };
    const Case cases[] = {
        {"1a2b", 0x1A2B},
        {"f", 0xF},
        {"12AB", 0x12AB},
        {"  \t0x1F", 0x1F},
        {"0XfF", 0xFF},
        {"+10", 0x10},
        {"-1", 0xFFFFFFFF},
        {"-0x2", 0xFFFFFFFE},
        {"12g3", 0x12},  // digits up to the first other character
        {"g1", 0},       // no digit at all
        {"", 0},
        {"-", 0},
        {"0x", 0},
        {" - 5", 0},  // space after the sign ends the number
        {"123456789", 0x23456789},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseAddressField(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Words hold the lap's high byte, the lap's low 16 bits, the uap and the nap, in that order. For
// "-1", "1ff", "abcdef", the nap keeps its low 16 bits 0xFFFF, the uap its low byte 0xFF, and the
// lap splits into 0x00AB and 0xCDEF.
TEST(PeerAddress, TypedFieldsBecomeKeyWordsAndReadBackAsTheForm) {
    struct Case {
        const char *nap, *uap, *lap;
        Words words;
        const char *shownNap, *shownUap, *shownLap;
    };
    const Case cases[] = {
        {"1a2b", "f", "12ab", {0x0000, 0x12AB, 0x000F, 0x1A2B}, "1A2B", "0F", "0012AB"},
        {"", "", "", {0, 0, 0, 0}, "0000", "00", "000000"},
        {"-1", "1ff", "abcdef", {0x00AB, 0xCDEF, 0x00FF, 0xFFFF}, "FFFF", "FF", "ABCDEF"},
        {"0002", "5b", "12a1b2", {0x0012, 0xA1B2, 0x005B, 0x0002}, "0002", "5B", "12A1B2"},
    };
    for (const Case& c : cases) {
        Words words(4);
        PeerAddressToWords(ParsePeerAddress(c.nap, c.uap, c.lap), words.data());
        EXPECT_EQ(words, c.words) << c.nap << " " << c.uap << " " << c.lap;

        const PeerAddress back = PeerAddressFromWords(words.data());
        // Seven zeroed bytes leave room for six digits plus the terminator, which the formatters
        // do not write.
        char nap[7] = {}, uap[7] = {}, lap[7] = {};
        FormatHex4(back.nap, nap);
        FormatHex2(back.uap, uap);
        FormatHex6(back.lap, lap);
        EXPECT_STREQ(nap, c.shownNap);
        EXPECT_STREQ(uap, c.shownUap);
        EXPECT_STREQ(lap, c.shownLap);
    }
}

// The read keeps all 32 bits of the first two words as lap, 0x01234567, though writing uses only
// 24. Of the uap word it keeps only the low byte, 0x5B.
TEST(PeerAddress, ReadTakesTheLowByteOfTheUapWordAndTheFullLap) {
    const uint16_t words[4] = {0x0123, 0x4567, 0xAB5B, 0x0002};
    const PeerAddress address = PeerAddressFromWords(words);
    EXPECT_EQ(address.lap, 0x01234567u);
    EXPECT_EQ(address.uap, 0x5B);
    EXPECT_EQ(address.nap, 0x0002);
}

// Bytes above 0x7F become negative words: 0x80 is written as 0xFF80.
TEST(CharacterPerWord, WritingSignExtendsEachByte) {
    struct Case {
        std::string text;
        Words words;
    };
    const Case cases[] = {
        {"", {}},
        {"A1 ", {0x0041, 0x0031, 0x0020}},
        {"\x7F\x80", {0x007F, 0xFF80}},
        {"\xE9\xFF", {0xFFE9, 0xFFFF}},
    };
    for (const Case& c : cases) {
        Words words(c.text.size());
        TextToWords(c.text.data(), c.text.size(), words.data());
        EXPECT_EQ(words, c.words) << c.text;
    }
}

// Reading stops at the first zero low byte even when its high byte is set, as 0x4100 shows.
TEST(CharacterPerWord, ReadingTakesLowBytesAndEndsAtAZeroLowByte) {
    struct Case {
        Words words;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{0x0041, 0x0042}, "AB"},
        {{0xFFE9}, "\xE9"},
        {{0x1241, 0xFF42}, "AB"},  // high bytes ignored
        {{0x0041, 0x4100, 0x0042}, "A"},
        {{0x0000, 0x0041}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WordsToText(c.words.data(), c.words.size()), c.text);
    }
    // The edge case that matters for the round trip of a non-ASCII name.
    const std::string name = "Caf\xE9";
    Words words(name.size());
    TextToWords(name.data(), name.size(), words.data());
    EXPECT_EQ(WordsToText(words.data(), words.size()), name);
}

// A zero in either byte ends the text, low (0x3100 gives nothing) or high (0x0031 gives "1"). With
// no zero, all twenty words give forty characters.
TEST(PackedText, TwoCharactersPerWordLowByteFirst) {
    struct Case {
        Words words;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{0x2E31, 0x3530}, "1.05"},
        {{0x0031, 0x3232}, "1"},  // zero high byte ends the text
        {{0x3100}, ""},
        {Words(20, 0x4241), Repeat("AB", 20)},  // all 20 words, no terminator
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackedWordsToText(c.words.data(), c.words.size()), c.text);
    }
}

TEST(BaudCodes, RowsMapToCodesAndOnlyExactCodesMapBack) {
    const uint16_t codes[] = {5,   10,   20,   39,   79,   157,   236,  472,
                              944, 1887, 3775, 5662, 7550, 11325, 15099};
    for (int row = 0; row < 15; ++row) {
        EXPECT_EQ(BaudCodeOfRow(row), codes[row]) << row;
        EXPECT_EQ(BaudRowOfCode(codes[row]), row) << codes[row];
    }
    // Rows outside 0 to 14 give code 0, and any code not exactly in the table gives row -1, even
    // 40 next to 39.
    for (int row : {-1, 15, 100}) EXPECT_EQ(BaudCodeOfRow(row), 0) << row;
    for (uint16_t code : {0, 4, 40, 471, 0xFFFF}) EXPECT_EQ(BaudRowOfCode(code), -1) << code;
}

TEST(FactoryPin, MustBeExactlyFourDecimalDigits) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Exactly four ASCII digits are accepted, leading zeros allowed. A null pointer is rejected
    // rather than read.
    const Case cases[] = {{"1234", true},  {"0000", true},  {"123", false}, {"12345", false},
                          {"12a4", false}, {" 123", false}, {"", false},    {nullptr, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsFactoryPin(c.text), c.valid) << (c.text ? c.text : "(null)");
    }
}

}  // namespace
