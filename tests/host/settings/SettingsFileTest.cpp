/*
 * Tests reading settings from a TOML file. ParseSettingsFile checks the text and fills a
 * SettingChanges record, using the same value rules and messages as command-line assignments, with
 * the file name and line number in front. LoadSettingsFile reads a file from disk and passes its
 * text on. Only ASCII is allowed outside comments, a leading byte-order mark is skipped, and
 * contradicting settings are refused with a line number.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "settings/SettingsFile.h"

namespace settings {
namespace {

TEST(SettingsFile, TakesEverySettingInItsTomlTypes) {
    const std::string text =
        "# production profile\n"
        "name = \"Pump-7\"\n"
        "pin = \"0000\"\n"
        "baud = 115200\n"
        "parity = \"even\"\n"
        "stop-bits = 2\n"
        "flow-control = \"rts-cts\"\n"
        "role = \"master\"\n"
        "peer = \"0002:5B:12A1B2\"\n"
        "discoverable = false\n"
        "at-response = \"on\"\n"
        "handshake = true\n"
        "deep-sleep = \"off\"\n";
    SettingChanges changes;
    std::string error;
    ASSERT_TRUE(ParseSettingsFile(text, "p.toml", changes, error)) << error;
    EXPECT_EQ(changes.name, "Pump-7");
    EXPECT_EQ(changes.pin, "0000");
    EXPECT_EQ(changes.baud, 115200ul);
    EXPECT_EQ(changes.parity, 2);
    EXPECT_EQ(changes.stopBits, 1);
    EXPECT_EQ(changes.rtsCts, true);
    EXPECT_EQ(changes.role, Role::Master);
    EXPECT_EQ(changes.peer->address.lap, 0x12A1B2u);
    EXPECT_EQ(changes.discoverable, false);
    EXPECT_EQ(changes.atResponse, true);
    EXPECT_EQ(changes.handshake, true);
    EXPECT_EQ(changes.deepSleep, false);

    // A byte-order mark, as some Windows editors write one, and comments in
    // any language.
    ASSERT_TRUE(
        ParseSettingsFile("\xEF\xBB\xBF# f\xC3\xBCr Halle 3\nbaud = \"9600\"  # \xC3\xA9\n"
                          "peer = \"none\" # \"\xC3\xA9\"\n",
                          "q.toml", changes, error))
        << error;
    // A baud given as a string is accepted as well as a number.
    EXPECT_EQ(changes.baud, 9600ul);
    EXPECT_TRUE(changes.peer->none);
    // The record was parsed into again and name is now unset, so each parse starts the record
    // empty instead of adding to it.
    EXPECT_FALSE(changes.name);
}

TEST(SettingsFile, ErrorsNameTheFileAndTheLine) {
    // A table header, a repeated key and malformed TOML are refused with the line of the fault. A
    // '#' inside a basic, multi-line or literal string is part of the string, so a non-ASCII byte
    // after it is still outside any comment. The role conflict is reported on the second line,
    // where peer is given.
    const std::pair<std::string, std::string> cases[] = {
        {"name = \"ok\"\ncolour = \"red\"\n",
         "f.toml:2: unknown setting 'colour'; settings: name,"},
        {"\n\nbaud = 1234\n", "f.toml:3: baud: '1234' is not allowed; allowed: 1200,"},
        {"baud = 9600\nname = \"" + std::string(41, 'x') + "\"\n", "f.toml:2: name: '"},
        {"address = \"0002:5B:12A1B2\"\n", "f.toml:1: address: read only"},
        {"name = \"a\"\nfirmware = \"1.07\"\n", "f.toml:2: firmware: read only"},
        {"reconnect = true\n", "f.toml:1: reconnect: set through role and peer"},
        {"name = 7\n", "f.toml:1: name: expects a string; allowed: 1 to 40"},
        {"pin = 1234\n", "f.toml:1: pin: expects a string"},
        {"handshake = 1\n", "f.toml:1: handshake: expects \"on\", \"off\", true or false"},
        {"baud = true\n", "f.toml:1: baud: expects a number or a string"},
        {"peer = \"zz\"\n", "f.toml:1: peer: 'zz' is not allowed"},
        {"[profile]\nname = \"a\"\n", "f.toml:1: unknown setting 'profile'"},
        {"name = \"a\"\nname = \"b\"\n", "f.toml:2: "},  // TOML itself refuses
        {"name = \"a\"\nbaud = \n", "f.toml:2: "},       // malformed TOML
        {"name = \"a\"\n[[[a]]]\n", "f.toml:2: "},       // once an abort of toml++
        {"# f\xC3\xBCr Halle 3\nn\xC3\xA4m\xC3\xA9 = \"x\"\n",
         "f.toml:2: a character outside ASCII"},
        {"name = \"x\" \xEF\xBA\xBF\n", "f.toml:1: a character outside ASCII"},
        {"name = \"f\xC3\xBCr\"\n", "f.toml:1: a character outside ASCII"},
        // A '#' inside a string starts no comment.
        {"name = \"a#b\" \xC3\xA9\n", "f.toml:1: a character outside ASCII"},
        {"name = \"\"\"a\n#b\"\"\"\xEF\xB3\xBF\n", "f.toml:2: a character outside ASCII"},
        {"name = '''a#''''\xC3\xA9\n", "f.toml:1: a character outside ASCII"},
        {"role = \"slave\"\npeer = \"0002:5B:12A1B2\"\n", "f.toml:2: peer: an address needs"},
    };
    for (const auto& [text, expected] : cases) {
        SettingChanges changes;
        std::string error;
        EXPECT_FALSE(ParseSettingsFile(text, "f.toml", changes, error)) << text;
        EXPECT_EQ(error.substr(0, expected.size()), expected) << text << "\n-> " << error;
    }
}

TEST(SettingsFile, FirstFaultIsReportedByLineNotByName) {
    SettingChanges changes;
    std::string error;
    // Line order decides, not key order: zeta on the first line is reported even though alpha
    // sorts first.
    EXPECT_FALSE(ParseSettingsFile("zeta = 1\nalpha = 2\n", "f.toml", changes, error));
    EXPECT_EQ(error.substr(0, 8), "f.toml:1") << error;
}

TEST(SettingsFile, LoadReadsTheFileAndNamesAMissingOne) {
    const std::string path = testing::TempDir() + "settings-file-test.toml";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // LoadSettingsFile opens it; baud = 12 makes its second line fail.
    std::ofstream(path) << "name = \"Pump-7\"\nbaud = 12\n";
    SettingChanges changes;
    std::string error;
    EXPECT_FALSE(LoadSettingsFile(path, changes, error));
    EXPECT_EQ(error.substr(0, path.size() + 3), path + ":2:") << error;
    // After removal the first path is missing; the second is the temp directory, which exists but
    // cannot be read as a file, and both must give "cannot read PATH:".
    std::remove(path.c_str());
    for (const std::string& unreadable : {path, testing::TempDir()}) {
        EXPECT_FALSE(LoadSettingsFile(unreadable, changes, error)) << unreadable;
        // 13 is the length of "cannot read " plus the colon after the path.
        EXPECT_EQ(error.substr(0, 13 + unreadable.size()), "cannot read " + unreadable + ":")
            << error;
    }
}

}  // namespace
}  // namespace settings
