/*
 * Checks the backup text of a chip's configuration keys. FormatBackup writes a header comment
 * line, then one "&KEY = WORD ..." line per key it is given, or a comment line for a key the chip
 * does not hold. ParseBackup reads that text back and names the file and line of the first error.
 * UtcTimeText and BackupFileName give the header time and the file's name in UTC. The any-key flag
 * lets ParseBackup take keys outside the configuration set.
 */
#include <gtest/gtest.h>

#include "settings/BackupFile.h"
#include "config/KeyMap.h"
#include "tests/host/settings/FactoryKeys.h"

namespace settings {
namespace {

const BackupHeader HEADER = {"0002:5B:12A1B2", "1.07", "2026-12-16T21:30:00Z"};

TEST(BackupFile, HoldsTheConfigurationKeysWithTheHeaderAndRoundTrips) {
    keytext::KeyWords held = FactoryKeys();
    held.erase(KEY_DEEP_SLEEP);
    held[KEY_PIN_LINKED_1] = {1, 2, 3};
    std::vector<uint16_t> keys = ConfigurationKeys();
    keys.push_back(KEY_PIN_LINKED_1);  // never saved, even when asked
    const std::string text = FormatBackup(HEADER, keys, held);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "// kestrune-cli backup of 0002:5B:12A1B2, firmware 1.07, 2026-12-16T21:30:00Z");
    EXPECT_NE(text.find("\n&0291 = 0005\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n&0293 = 0057 0069 0072 0065 006c"), std::string::npos) << text;
    // Deep sleep was erased from what is held, so its line becomes a comment rather than
    // vanishing. That comment parses to nothing, so the parsed keys lack it too.
    EXPECT_NE(text.find("\n// &0229 is not held by the chip\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("&02b3"), std::string::npos) << text;
    EXPECT_EQ(text.find("&02b2"), std::string::npos) << "firmware is the chip's: " << text;

    keytext::KeyWords parsed;
    std::string error;
    // Parsed without the any-key flag, the text may hold only configuration keys. The expected map
    // is those configuration keys that were held.
    ASSERT_TRUE(ParseBackup(text, "b.psr", false, parsed, error)) << error;
    keytext::KeyWords expected;
    for (uint16_t key : ConfigurationKeys()) {
        if (held.count(key)) expected[key] = held[key];
    }
    EXPECT_EQ(parsed, expected);
    EXPECT_EQ(parsed.count(KEY_DEEP_SLEEP), 0u);
}

TEST(BackupFile, ChecksTheWholeFileAndNamesTheLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"&0291 = 0005\nrole = slave\n",
         "b.psr:2: expected an entry '&KEY = WORD ...', found 'role = slave'"},
        {"// c\n&0291 0005\n", "b.psr:2: expected '=' after the key"},
        {"&02910 = 0005\n", "b.psr:1: key '02910' is not 1 to 4 hexadecimal digits"},
        {"&0291 = 00005\n", "b.psr:1: word '00005' of key &0291 is not 1 to 4 hexadecimal digits"},
        {"&0291 = 0005\n\n&0291 = 0004\n", "b.psr:3: key &0291 appears twice (first on line 1)"},
        {"&0291 = 0005\n&02b2 = 2e31\n",
         "b.psr:2: key &02b2 is not a configuration key (--any-key accepts every key)"},
        {"&02b5 = 0001\n", "b.psr:1: key &02b5 is not a configuration key"},
        {"&0293 =" +
             std::string(256 * 5, ' ')
                 .replace(0, 256 * 5,
                          [] {
                              // 256 words of 0041, one more than the chip keeps.
                              std::string w;
                              for (int i = 0; i < 256; ++i) w += " 0041";
                              return w;
                          }()) +
             "\n",
         "b.psr:1: key &0293 has 256 words; the chip keeps at most 255"},
    };
    for (const auto& [text, expected] : cases) {
        // The map starts with a key that no case's text holds, so any write into it on failure
        // would show.
        keytext::KeyWords keys = {{0x1234, {1}}};
        std::string error;
        EXPECT_FALSE(ParseBackup(text, "b.psr", false, keys, error)) << text;
        EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
        EXPECT_EQ(keys, (keytext::KeyWords{{0x1234, {1}}}))
            << "a failed parse leaves the keys alone";
    }
}

TEST(BackupFile, NameAndHeaderTimeAreUtc) {
    const time_t time = 1797456600;  // 2026-12-16 21:30:00 UTC
    EXPECT_EQ(UtcTimeText(time), "2026-12-16T21:30:00Z");
    // Colons in the address become hyphens and the time loses its separators; an empty address is
    // named unknown.
    EXPECT_EQ(BackupFileName("0002:5B:12A1B2", time), "0002-5B-12A1B2-20261216T213000Z.psr");
    EXPECT_EQ(BackupFileName("", time), "unknown-20261216T213000Z.psr");
}

TEST(BackupFile, AnyKeyTakesAChipsFullKeyFile) {
    // CRLF line ends, upper-case hex, a trailing comment after the words, a key with no words,
    // leading spaces and short forms without spaces are all taken.
    const std::string text =
        "// full key file\r\n"
        "&0001 = 0012 a1b2 005b 0002\r\n"
        "&02B2 = 2E31 3730   // firmware\r\n"
        "&02b5 =\r\n"
        "  &291=5\r\n";
    keytext::KeyWords keys;
    std::string error;
    ASSERT_TRUE(ParseBackup(text, "full.psr", true, keys, error)) << error;
    EXPECT_EQ(keys, (keytext::KeyWords{{0x0001, {0x0012, 0xA1B2, 0x005B, 0x0002}},
                                       {0x02B2, {0x2E31, 0x3730}},
                                       {0x02B5, {}},
                                       {0x0291, {5}}}));
    EXPECT_FALSE(ParseBackup(text, "full.psr", false, keys, error));
    EXPECT_EQ(error.substr(0, 11), "full.psr:2:") << error;
}

}  // namespace
}  // namespace settings
