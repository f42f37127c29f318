/*
 * Tests parsing of SETTING=VALUE assignments into a SettingChanges record, where each accepted
 * assignment sets one optional field and a setting given twice is refused. ApplyAssignment handles
 * one assignment and fills error when it refuses. CheckCombination then runs on the whole record
 * and refuses settings that contradict each other, and Overlay merges two records. Messages are
 * checked by prefix, so each must begin with the setting, the refused value and the allowed list.
 */
#include <gtest/gtest.h>

#include "settings/SettingChanges.h"

namespace settings {
namespace {

// Applies every assignment to one record and returns it even when one fails; a failure is reported
// through EXPECT, so the test goes on.
SettingChanges Parse(const std::vector<std::string>& assignments) {
    SettingChanges changes;
    std::string error;
    for (const std::string& a : assignments) {
        EXPECT_TRUE(ApplyAssignment(a, changes, error)) << a << ": " << error;
    }
    return changes;
}

TEST(SettingAssignment, AcceptsEveryValueOfEveryList) {
    // Uses all twelve settings that can be assigned, each at an edge or non-default value: a
    // 40-character name of the last printable ASCII character, an empty PIN, the top baud rate,
    // and a peer written in mixed case.
    const SettingChanges c =
        Parse({"name=" + std::string(40, '~'), "pin=", "baud=921600", "parity=odd", "stop-bits=2",
               "flow-control=rts-cts", "role=master", "peer=1a2B:5b:12A1b2", "discoverable=off",
               "at-response=on", "handshake=on", "deep-sleep=off"});
    EXPECT_EQ(c.name, std::string(40, '~'));
    EXPECT_EQ(c.pin, "");
    EXPECT_EQ(c.baud, 921600ul);
    // Parity is stored as a code (none 0, odd 1, even 2), and stop bits as 0 for one and 1 for
    // two.
    EXPECT_EQ(c.parity, 1);
    EXPECT_EQ(c.stopBits, 1);
    EXPECT_EQ(c.rtsCts, true);
    EXPECT_EQ(c.role, Role::Master);
    ASSERT_TRUE(c.peer);
    EXPECT_FALSE(c.peer->none);
    // Hex digits are accepted in either case, and each part has a fixed digit count: four, two,
    // then six.
    EXPECT_EQ(c.peer->address.nap, 0x1A2B);
    EXPECT_EQ(c.peer->address.uap, 0x5B);
    EXPECT_EQ(c.peer->address.lap, 0x12A1B2u);
    EXPECT_EQ(c.discoverable, false);
    EXPECT_EQ(c.atResponse, true);
    EXPECT_EQ(c.handshake, true);
    EXPECT_EQ(c.deepSleep, false);
    // Settings() lists the settings the record holds, here one per assignment.
    EXPECT_EQ(c.Settings().size(), 12u);

    for (const char* baud : {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200",
                             "230400", "460800", "921600"}) {
        EXPECT_EQ(Parse({std::string("baud=") + baud}).baud, std::stoul(baud));
    }
    EXPECT_EQ(Parse({"parity=none"}).parity, 0);
    EXPECT_EQ(Parse({"parity=even"}).parity, 2);
    EXPECT_EQ(Parse({"stop-bits=1"}).stopBits, 0);
    EXPECT_TRUE(Parse({"peer=none"}).peer->none);
    EXPECT_EQ(Parse({"name=a=b"}).name, "a=b");  // the first '=' splits
    // Sixteen characters is the longest PIN accepted; 17 is refused below.
    EXPECT_EQ(Parse({"pin=" + std::string(16, '9')}).pin, std::string(16, '9'));
}

TEST(SettingAssignment, EveryBadValueNamesTheSettingAndWhatIsAllowed) {
    // Values are case sensitive, a decimal value with a leading zero is refused, and reconnect,
    // address and firmware cannot be assigned at all.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"name=" + std::string(41, 'x')},
         "name: '" + std::string(41, 'x').substr(0, 48) +
             "' has 41 characters; allowed: 1 to 40 printable ASCII characters"},
        {{"name="}, "name: '' has 0 characters; allowed: 1 to 40 printable ASCII characters"},
        {{"name=caf\xc3\xa9"},
         "name: character 4 is not printable ASCII; allowed: 1 to 40 printable ASCII characters"},
        {{"name=tab\there"},
         "name: character 4 is not printable ASCII; allowed: 1 to 40 printable ASCII characters"},
        {{"pin=12345678901234567"},
         "pin: it has 17 characters; allowed: 0 to 16 printable ASCII characters"},
        {{"pin=12\x7f"},
         "pin: character 3 is not printable ASCII; allowed: 0 to 16 printable ASCII characters"},
        {{"baud=1234"},
         "baud: '1234' is not allowed; allowed: 1200, 2400, 4800, 9600, 19200, 38400, 57600, "
         "115200, 230400, 460800, 921600"},
        {{"baud=09600"}, "baud: '09600' is not allowed; allowed: 1200,"},
        {{"baud=1382400"}, "baud: '1382400' is not allowed"},
        {{"parity=Even"}, "parity: 'Even' is not allowed; allowed: none, odd, even"},
        {{"stop-bits=0"}, "stop-bits: '0' is not allowed; allowed: 1, 2"},
        {{"flow-control=xon"}, "flow-control: 'xon' is not allowed; allowed: none, rts-cts"},
        {{"role=client"}, "role: 'client' is not allowed; allowed: master, slave"},
        {{"peer=zz"},
         "peer: 'zz' is not allowed; allowed: NNNN:UU:LLLLLL (NAP, UAP, LAP in hexadecimal), none"},
        {{"peer=2:5B:12A1B2"}, "peer: '2:5B:12A1B2' is not allowed"},
        {{"peer=0002:5B:12A1B2:00"}, "peer: '0002:5B:12A1B2:00' is not allowed"},
        {{"peer=000g:5B:12A1B2"}, "peer: '000g:5B:12A1B2' is not allowed"},
        {{"discoverable=yes"}, "discoverable: 'yes' is not allowed; allowed: on, off"},
        {{"at-response=1"}, "at-response: '1' is not allowed; allowed: on, off"},
        {{"handshake="}, "handshake: '' is not allowed; allowed: on, off"},
        {{"deep-sleep=ON"}, "deep-sleep: 'ON' is not allowed; allowed: on, off"},
        {{"reconnect=on"}, "reconnect: set through role and peer"},
        {{"address=0002:5B:12A1B2"}, "address: read only"},
        {{"firmware=1.07"}, "firmware: read only"},
        {{"colour=red"}, "unknown setting 'colour'; settings: name, pin, baud, parity,"},
        {{"name"}, "'name' is not SETTING=VALUE; settings: name, pin,"},
        {{"baud=9600", "baud=115200"}, "baud: given twice"},
    };
    for (const auto& [assignments, expected] : cases) {
        SettingChanges changes;
        std::string error;
        bool ok = true;
        // The && stops at the first refusal, so error holds that refusal's message; in the "given
        // twice" case the first baud passes and the second fails.
        for (const std::string& a : assignments) ok = ok && ApplyAssignment(a, changes, error);
        EXPECT_FALSE(ok) << assignments.back();
        // Only the expected prefix is compared, so the tail of a long allowed list need not be
        // repeated.
        EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
    }
}

TEST(SettingAssignment, PinMessagesNeverShowThePin) {
    // The PIN given is 24 characters, over the limit of 16, and no part of it may appear in the
    // message.
    SettingChanges changes;
    std::string error;
    EXPECT_FALSE(ApplyAssignment("pin=secret-secret-secret", changes, error));
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
}

TEST(SettingCombination, PeerAddressRefusesSlaveRoleAndDiscoverable) {
    // An empty expectation means the combination is accepted and error stays empty.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"peer=0002:5B:12A1B2", "role=slave"},
         "peer: an address needs the master role, but role=slave is given"},
        {{"peer=0002:5B:12A1B2", "discoverable=on"},
         "discoverable: on cannot go with peer=ADDRESS, which turns discoverable off"},
        {{"peer=0002:5B:12A1B2", "role=master", "discoverable=off"}, ""},
        {{"peer=none", "role=slave", "discoverable=on"}, ""},
    };
    for (const auto& [assignments, expected] : cases) {
        std::string error;
        // *expected == '\0' turns an empty expected message into an expected return value of true.
        EXPECT_EQ(CheckCombination(Parse(assignments), error), *expected == '\0') << expected;
        EXPECT_EQ(error, expected);
    }
}

TEST(SettingOverlay, CommandLineWinsAndFileFillsTheRest) {
    // Overlay takes each setting from the second record when it is set there and from the first
    // otherwise; a setting set in neither stays unset, as peer shows.
    const SettingChanges file = Parse({"name=From-file", "baud=115200", "role=slave"});
    const SettingChanges line = Parse({"name=Pump-7", "pin=0000"});
    const SettingChanges merged = Overlay(file, line);
    EXPECT_EQ(merged.name, "Pump-7");
    EXPECT_EQ(merged.pin, "0000");
    EXPECT_EQ(merged.baud, 115200ul);
    EXPECT_EQ(merged.role, Role::Slave);
    EXPECT_FALSE(merged.peer);
}

}  // namespace
}  // namespace settings
