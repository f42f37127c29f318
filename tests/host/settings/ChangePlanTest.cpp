/*
 * Checks how parsed setting assignments and the key values read from the chip become a ChangePlan.
 * A plan holds ordered write and clear steps, the changes shown to the user, its warnings and a
 * PIN flag. KeysToRead names the keys PlanChanges needs read first. PlanFactorySet and PlanRestore
 * build the same kind of plan from a factory PIN or from a backup's keys. Steps turns each plan
 * into short text lines, so every case compares one list.
 */
#include <gtest/gtest.h>

#include <stdio.h>

#include "settings/ChangePlan.h"
#include "settings/FactoryPin.h"
#include "settings/SettingValues.h"
#include "tests/host/settings/FactoryKeys.h"

namespace settings {
namespace {

// Applies each assignment in turn to one SettingChanges. A refused assignment fails the test, but
// the rest still apply.
SettingChanges Parse(const std::vector<std::string>& assignments) {
    SettingChanges changes;
    std::string error;
    for (const std::string& a : assignments) {
        EXPECT_TRUE(ApplyAssignment(a, changes, error)) << error;
    }
    return changes;
}

// "W 0299 493d" for a write, "C 02b3" for a clear.
std::vector<std::string> Steps(const ChangePlan& plan) {
    std::vector<std::string> steps;
    for (const PlanStep& step : plan.steps) {
        char key[8];
        // Keys print as four lower-case hex digits. Words follow only when there are some, so a
        // clear, or a write of an empty PIN, shows just its kind and key.
        snprintf(key, sizeof key, "%04x", step.key);
        std::string text = (step.kind == PlanStep::Kind::Write ? "W " : "C ") + std::string(key);
        if (!step.words.empty()) text += " " + FormatWords(step.words);
        steps.push_back(text);
    }
    return steps;
}

// The nine pairing keys, 02b3 to 02bb in ascending order, as plans clear them.
std::vector<std::string> PairingClears() {
    std::vector<std::string> clears;
    for (const char* key :
         {"02b3", "02b4", "02b5", "02b6", "02b7", "02b8", "02b9", "02ba", "02bb"}) {
        clears.push_back(std::string("C ") + key);
    }
    return clears;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A master with a stored peer and reconnection, as the form's Write leaves it.
keytext::KeyWords MasterKeys() {
    keytext::KeyWords keys = FactoryKeys();
    keys[KEY_SPP_ROLE] = {ROLE_MASTER};
    // 0002:5B:12A1B2 is held as 0012 a1b2 005b 0002: the last group split into a high and a low
    // word, then the middle group, then the first.
    keys[KEY_PEER_BDADDR] = {0x0012, 0xA1B2, 0x005B, 0x0002};
    // Against the factory flags 483e, 493d has the bits 0x0101 set and 0x0002 clear. These are the
    // reconnect and discoverable changes that DescribeChange reports.
    keys[KEY_DEVICE_FLAGS] = {0x493D};
    return keys;
}

const char* const PEER = "peer=0002:5B:12A1B2";
const char* const PEER_WORDS = "W 0297 0012 a1b2 005b 0002";

TEST(ChangePlan, RolePeerAndFlagsMoveTogether) {
    struct Case {
        const char* what;
        keytext::KeyWords current;
        std::vector<std::string> assignments;
        std::vector<std::string> steps;
    };
    // A flags key of two words, to show that only the first word is edited.
    keytext::KeyWords slaveWithWideFlags = FactoryKeys();
    slaveWithWideFlags[KEY_DEVICE_FLAGS] = {0x483E, 0x1234};
    // A peer in the master role adds 0x0101 to the flags and clears 0x0002. Leaving that state, by
    // peer=none or role=slave, removes 0x0101 and keeps 0x0002 as read. Discoverable touches
    // 0x0002 and at-response touches 0x4000. A step appears only where a key's value would differ.
    const Case cases[] = {
        {"master alone leaves flags and peer", FactoryKeys(), {"role=master"}, {"W 0291 0004"}},
        {"peer in the master role given",
         FactoryKeys(),
         {"role=master", PEER},
         {"W 0291 0004", PEER_WORDS, "W 0299 493d"}},
        {"peer in the current master role",
         MasterKeys(),
         {"peer=0002:5B:12A1B3"},
         {"W 0297 0012 a1b3 005b 0002"}},
        {"peer already stored and flags right", MasterKeys(), {"role=master", PEER}, {}},
        {"peer with reconnection off sets it again",
         [] {
             keytext::KeyWords k = MasterKeys();
             // Same role and peer but without the 0x0101 bits, so only the flags are written
             // again.
             k[KEY_DEVICE_FLAGS] = {0x483C};
             return k;
         }(),
         {PEER},
         {"W 0299 493d"}},
        {"peer=none clears reconnection, keeps the address",
         MasterKeys(),
         {"peer=none"},
         {"W 0299 483c"}},
        {"slave clears reconnection, keeps discoverable as read",
         MasterKeys(),
         {"role=slave"},
         {"W 0291 0005", "W 0299 483c"}},
        {"slave with discoverable given",
         MasterKeys(),
         {"role=slave", "discoverable=on"},
         {"W 0291 0005", "W 0299 483e"}},
        {"discoverable alone", FactoryKeys(), {"discoverable=off"}, {"W 0299 483c"}},
        {"at-response on clears bit 14", FactoryKeys(), {"at-response=on"}, {"W 0299 083e"}},
        {"at-response off as it is", FactoryKeys(), {"at-response=off"}, {}},
        {"flags words after the first are kept",
         slaveWithWideFlags,
         {"discoverable=off"},
         {"W 0299 483c 1234"}},
        {"every other bit kept",
         [] {
             keytext::KeyWords k = FactoryKeys();
             // Bits no setting owns survive: b6c0 gains 0x0101 and becomes b7c1.
             k[KEY_DEVICE_FLAGS] = {0xB6C0};
             return k;
         }(),
         {"role=master", PEER},
         {"W 0291 0004", PEER_WORDS, "W 0299 b7c1"}},
    };
    for (const Case& c : cases) {
        ChangePlan plan;
        std::string error;
        ASSERT_TRUE(PlanChanges(Parse(c.assignments), c.current, plan, error)) << c.what << error;
        EXPECT_EQ(Steps(plan), c.steps) << c.what;
    }
}

TEST(ChangePlan, PeerAddressNeedsTheMasterRole) {
    // The factory keys are in the slave role, and erasing the role key leaves it unreadable. Both
    // refuse a peer address.
    for (const keytext::KeyWords& current : {FactoryKeys(), [] {
                                                 keytext::KeyWords k = FactoryKeys();
                                                 k.erase(KEY_SPP_ROLE);
                                                 return k;
                                             }()}) {
        ChangePlan plan;
        std::string error;
        EXPECT_FALSE(PlanChanges(Parse({PEER}), current, plan, error));
        EXPECT_EQ(error.substr(0, 35), "peer: an address needs the master r") << error;
        // A role=slave given with the peer wins over the master role read from the chip, so the
        // pair is refused.
        EXPECT_FALSE(PlanChanges(Parse({"role=slave", PEER}), MasterKeys(), plan, error));
    }
}

TEST(ChangePlan, UnchangedKeysAreSkippedAndTheRestFollowTheFormsRowOrder) {
    // Steps follow this order: role, name, peer, flags, PIN, pairing clears, handshake, deep
    // sleep, UART format, UART config. A name is written one word per character, as Pump-7 shows.
    // The second case gives every setting at its factory value, so it plans nothing.
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"name=Pump-7"}, {"W 0293 0050 0075 006d 0070 002d 0037"}},
        {{"name=Wireless 2.4G RS-232", "baud=9600", "parity=none", "stop-bits=1",
          "flow-control=none", "role=slave", "discoverable=on", "at-response=off", "handshake=off",
          "deep-sleep=off", "pin=1234", "peer=none"},
         {}},
        {{"parity=even"}, {"W 0295 0027 0002 0000"}},
        {{"baud=115200", "stop-bits=2"}, {"W 0295 01d8 0000 0001"}},
        {{"flow-control=rts-cts"}, {"W 01c2 08a8"}},
        {{"handshake=on", "deep-sleep=on"}, {"W 0290 0001", "W 0229 0001"}},
        {{"flow-control=rts-cts", "baud=1200", "deep-sleep=on", "handshake=on", "pin=0000", PEER,
          "name=N", "role=master"},
         Join({"W 0291 0004", "W 0293 004e", PEER_WORDS, "W 0299 493d",
               "W 0294 0030 0030 0030 0030"},
              Join(PairingClears(),
                   {"W 0290 0001", "W 0229 0001", "W 0295 0005 0000 0000", "W 01c2 08a8"}))},
        // Without a peer the flags come after the PIN, where the form's slave rows are.
        {{"discoverable=off", "pin=0000", "role=slave", "name=N"},
         Join({"W 0293 004e", "W 0294 0030 0030 0030 0030"},
              Join(PairingClears(), {"W 0299 483c"}))},
    };
    for (const auto& [assignments, steps] : cases) {
        ChangePlan plan;
        std::string error;
        // The UART format holds three words: baud, parity and stop bits. Baud is 0027 for 9600,
        // 01d8 for 115200 and 0005 for 1200. Parity is 2 for even, and stop bits is 1 for two.
        // Changing one of them keeps the other two as read.
        ASSERT_TRUE(PlanChanges(Parse(assignments), FactoryKeys(), plan, error)) << error;
        EXPECT_EQ(Steps(plan), steps) << assignments.front();
    }
}

// A PIN equal to the one read plans nothing. A different, empty or shorter PIN, or a PIN key that
// could not be read, is written, followed by the nine pairing clears and one warning.
TEST(ChangePlan, UnchangedPinIsNotWrittenAndAChangedOneClearsThePairings) {
    struct Case {
        std::string pin;
        bool held;
        bool changed;
    };
    const Case cases[] = {
        {"1234", true, false}, {"0000", true, true},  {"", true, true},
        {"123", true, true},   {"1234", false, true},  // not readable: written
    };
    for (const Case& c : cases) {
        keytext::KeyWords current = FactoryKeys();
        if (!c.held) current.erase(KEY_PIN_CODE);
        ChangePlan plan;
        std::string error;
        ASSERT_TRUE(PlanChanges(Parse({"pin=" + c.pin}), current, plan, error)) << error;
        EXPECT_EQ(plan.pinChanged, c.changed) << c.pin;
        if (!c.changed) {
            EXPECT_TRUE(plan.Empty()) << c.pin;
            EXPECT_TRUE(plan.warnings.empty());
            continue;
        }
        // One word per character of the PIN, so "0000" writes 0030 four times and "" writes the
        // key with no words.
        keytext::Words words(c.pin.begin(), c.pin.end());
        std::string pinStep = "W 0294";
        if (!words.empty()) pinStep += " " + FormatWords(words);
        EXPECT_EQ(Steps(plan), Join({pinStep}, PairingClears())) << c.pin;
        ASSERT_EQ(plan.warnings.size(), 1u);
        EXPECT_NE(plan.warnings[0].find("pair again"), std::string::npos);
        ASSERT_EQ(plan.changes.size(), 1u);
        EXPECT_EQ(DescribeChange(plan.changes[0]), "pin: changed");
        // Neither the old value nor the new one may show the PIN: only "not set", "unreadable" or
        // a count of characters.
        for (const SettingValue& value : {plan.changes[0].before, plan.changes[0].after}) {
            const std::string shown = DisplayText(Setting::Pin, value);
            EXPECT_TRUE(shown == "not set" || shown == "unreadable" ||
                        shown.find(" characters") != std::string::npos)
                << "the plan shows the PIN: " << shown;
        }
    }
}

// A key written whole from the assignments is planned even when it could not be read. It counts as
// changed though its value may equal the factory one. A key whose other words or bits must be kept
// is refused instead.
TEST(ChangePlan, KeysWrittenWholeNeedNoReadButKeptWordsDo) {
    struct Case {
        uint16_t missing;
        std::vector<std::string> assignments;
        bool planned;
    };
    const Case cases[] = {
        {KEY_DEVICE_NAME, {"name=N"}, true},
        {KEY_HANDSHAKE, {"handshake=off"}, true},
        {KEY_UART_CONFIG, {"flow-control=none"}, true},
        {KEY_UART_FORMAT, {"baud=9600", "parity=none", "stop-bits=1"}, true},
        {KEY_UART_FORMAT, {"baud=9600"}, false},
        {KEY_DEVICE_FLAGS, {"discoverable=on"}, false},
        {KEY_DEVICE_FLAGS, {"role=slave"}, false},
        {KEY_DEVICE_FLAGS, {"role=master", PEER}, false},
    };
    for (const Case& c : cases) {
        keytext::KeyWords current = FactoryKeys();
        current.erase(c.missing);
        ChangePlan plan;
        std::string error;
        EXPECT_EQ(PlanChanges(Parse(c.assignments), current, plan, error), c.planned)
            << c.assignments.front();
        if (c.planned) {
            EXPECT_EQ(plan.WrittenKeys(), std::vector<uint16_t>{c.missing});
        } else {
            EXPECT_NE(error.find("could not be read"), std::string::npos) << error;
        }
    }
    // A format key shorter than three words is refused too, even when only parity changes.
    keytext::KeyWords shortFormat = FactoryKeys();
    shortFormat[KEY_UART_FORMAT] = {39};
    ChangePlan plan;
    std::string error;
    EXPECT_FALSE(PlanChanges(Parse({"parity=odd"}), shortFormat, plan, error));
}

TEST(ChangePlan, KeysToReadAreThoseTheChangeTouches) {
    const std::pair<std::vector<std::string>, std::vector<uint16_t>> cases[] = {
        {{"name=N"}, {KEY_DEVICE_NAME}},
        {{"pin=1"}, {KEY_PIN_CODE}},
        {{"stop-bits=2"}, {KEY_UART_FORMAT}},
        {{"flow-control=none"}, {KEY_UART_CONFIG}},
        {{"role=master"}, {KEY_SPP_ROLE}},
        {{"role=slave"}, {KEY_SPP_ROLE, KEY_DEVICE_FLAGS}},
        {{"peer=none"}, {KEY_SPP_ROLE, KEY_PEER_BDADDR, KEY_DEVICE_FLAGS}},
        {{"discoverable=on", "at-response=on"}, {KEY_DEVICE_FLAGS}},
        {{"handshake=on", "deep-sleep=on"}, {KEY_DEEP_SLEEP, KEY_HANDSHAKE}},
    };
    for (const auto& [assignments, keys] : cases) {
        // Only the keys whose read values the plan needs are listed, in ascending key number here.
        // role=master reads only the role, role=slave also reads the flags, and peer=none reads
        // role, peer and flags.
        EXPECT_EQ(KeysToRead(Parse(assignments)), keys) << assignments.front();
    }
}

TEST(ChangePlan, ChangesDescribeEachSettingThatMoves) {
    ChangePlan plan;
    std::string error;
    ASSERT_TRUE(PlanChanges(Parse({"name=Pump \"7\"", "baud=115200", "role=master", PEER}),
                            FactoryKeys(), plan, error));
    std::vector<std::string> lines;
    for (const SettingChange& change : plan.changes) lines.push_back(DescribeChange(change));
    // Changes come in their own order, with name before role, unlike the steps. Names are quoted
    // with inner quotes escaped, and one flags edit shows as separate discoverable and reconnect
    // lines.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "name: \"Wireless 2.4G RS-232\" -> \"Pump \\\"7\\\"\"",
                         "baud: 9600 -> 115200",
                         "role: slave -> master",
                         "peer: 0000:00:000000 -> 0002:5B:12A1B2",
                         "discoverable: on -> off",
                         "reconnect: off -> on",
                     }));
    keytext::KeyWords unknownRole = FactoryKeys();
    unknownRole[KEY_SPP_ROLE] = {7};
    unknownRole.erase(KEY_DEVICE_NAME);
    // The plan is reused: two changes show that PlanChanges replaced the six from before rather
    // than adding to them. An unreadable key shows as unreadable, and an unknown role shows as its
    // word in hex.
    ASSERT_TRUE(PlanChanges(Parse({"role=slave", "name=N"}), unknownRole, plan, error));
    ASSERT_EQ(plan.changes.size(), 2u);
    EXPECT_EQ(DescribeChange(plan.changes[0]), "name: unreadable -> \"N\"");
    EXPECT_EQ(DescribeChange(plan.changes[1]), "role: unknown (0007) -> slave");
}

TEST(FactoryPlan, WritesWhatDiffersAndClearsPairingsUnlessKept) {
    keytext::KeyWords changed = MasterKeys();
    changed[KEY_DEVICE_NAME] = {'N'};
    changed[KEY_PIN_CODE] = {'0'};
    changed[KEY_UART_FORMAT] = {1887, 2, 1};
    changed[KEY_UART_CONFIG] = {UART_CONFIG_FLOW_ON};
    changed[KEY_HANDSHAKE] = {1};
    changed[KEY_DEEP_SLEEP] = {1};
    // The factory set restores role slave, flags 483e, the factory name, a zero peer, the given
    // PIN one word per digit, the pairing clears, format 0027 0000 0000 and config 0880, in that
    // order. Handshake and deep sleep are left as they are.
    const std::vector<std::string> allWrites =
        Join({"W 0291 0005", "W 0299 483e", "W 0293 " + FormatWords(FactoryKeys()[KEY_DEVICE_NAME]),
              "W 0297 0000 0000 0000 0000", "W 0294 0031 0032 0033 0034"},
             Join(PairingClears(), {"W 0295 0027 0000 0000", "W 01c2 0880"}));
    struct Case {
        keytext::KeyWords current;
        bool keepPairings;
        std::vector<std::string> steps;
        bool pairAgainWarning;  // only when a new PIN goes with the pairings
    };
    // With factory values already in place the pairings are still cleared unless kept. Keeping
    // them also drops the pair-again warning, even though the PIN changes.
    const Case cases[] = {
        {changed, false, allWrites, true},
        {FactoryKeys(), false, PairingClears(), false},
        {FactoryKeys(), true, {}, false},
        {changed,
         true,
         {"W 0291 0005", "W 0299 483e", "W 0293 " + FormatWords(FactoryKeys()[KEY_DEVICE_NAME]),
          "W 0297 0000 0000 0000 0000", "W 0294 0031 0032 0033 0034", "W 0295 0027 0000 0000",
          "W 01c2 0880"},
         false},
    };
    for (const Case& c : cases) {
        ChangePlan plan;
        std::string error;
        ASSERT_TRUE(PlanFactorySet("1234", c.keepPairings, c.current, plan, error)) << error;
        EXPECT_EQ(Steps(plan), c.steps);
        EXPECT_EQ(plan.warnings.size(), c.pairAgainWarning ? 1u : 0u);
        for (uint16_t key : plan.WrittenKeys()) {
            EXPECT_TRUE(key != KEY_HANDSHAKE && key != KEY_DEEP_SLEEP) << "Default keeps " << key;
        }
    }
    // The build's setting is the one the form and the adapter's factory store use.
    ChangePlan plan;
    std::string error;
    EXPECT_TRUE(PlanFactorySet(FactoryPinSetting(), false, changed, plan, error)) << error;
    // The refused PINs here are three or five characters, a letter among digits, or empty.
    for (const char* pin : {"123", "12345", "12a4", ""}) {
        EXPECT_FALSE(PlanFactorySet(pin, false, changed, plan, error)) << pin;
    }
}

TEST(RestorePlan, WritesBackWhatDiffersInRowOrderThenOtherKeys) {
    keytext::KeyWords backup;
    // The backup holds the factory-set keys at factory values except handshake off. The chip
    // differs in role, peer, flags, PIN and handshake.
    for (uint16_t key : KeysOfFactorySet()) backup[key] = FactoryKeys()[key];
    backup[KEY_HANDSHAKE] = {0};
    keytext::KeyWords current = MasterKeys();
    current[KEY_PIN_CODE] = {'9'};
    current[KEY_HANDSHAKE] = {1};

    ChangePlan plan;
    std::string error;
    ASSERT_TRUE(PlanRestore(backup, current, plan, error));
    // Only differing keys are written, in row order with the pairing clears right after the PIN.
    // The new PIN also sets pinChanged.
    EXPECT_EQ(Steps(plan), Join({"W 0291 0005", "W 0297 0000 0000 0000 0000", "W 0299 483e",
                                 "W 0294 0031 0032 0033 0034"},
                                Join(PairingClears(), {"W 0290 0000"})));
    EXPECT_TRUE(plan.pinChanged);

    // A full key file: the pairing keys it holds are written, not cleared.
    backup[0x02B4] = {0xAAAA};
    backup[0x0001] = {0x0012, 0xA1B2, 0x005B, 0x0002};
    ASSERT_TRUE(PlanRestore(backup, current, plan, error));
    std::vector<std::string> clears = PairingClears();
    clears.erase(clears.begin() + 1);
    EXPECT_EQ(Steps(plan),
              Join({"W 0291 0005", "W 0297 0000 0000 0000 0000", "W 0299 483e",
                    "W 0294 0031 0032 0033 0034"},
                   Join(clears, {"W 0290 0000", "W 0001 0012 a1b2 005b 0002", "W 02b4 aaaa"})));
    // A restore reads every key the backup holds.
    EXPECT_EQ(KeysToReadForRestore(backup).size(), backup.size());

    // A chip that already matches the backup plans nothing.
    ASSERT_TRUE(PlanRestore(
        backup,
        [&] {
            keytext::KeyWords same = backup;
            return same;
        }(),
        plan, error));
    EXPECT_TRUE(plan.Empty());
}

}  // namespace
}  // namespace settings
