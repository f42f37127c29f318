/*
 * Tests DecodeSettings, which turns the words of the adapter's keys, plus an optional device
 * address, into one SettingValue per setting, and the display helpers built on it. A value is
 * Known with text, Unknown with its raw words kept, or Unreadable when its key was not read. One
 * key can drive several settings, and each of them decodes on its own. Most cases start from the
 * factory key set and change or remove one key, so any difference in the result comes from that
 * key.
 */
#include <gtest/gtest.h>

#include "settings/SettingValues.h"
#include "tests/host/settings/FactoryKeys.h"

namespace settings {
namespace {

using State = SettingValue::State;

// Renders a value as one string so a case can state its expectation as text. FormatWords writes
// each word as four lowercase hex digits separated by spaces, and an empty list as nothing.
std::string Shown(const SettingValue& value) {
    switch (value.state) {
        case State::Known:
            return value.text;
        case State::Unknown:
            return "unknown (" + FormatWords(value.raw) + ")";
        case State::Unreadable:
            return "unreadable";
    }
    // Reached only for a state outside the three enumerators.
    return "?";
}

TEST(DecodeSettings, FactorySetReadsAsTheFormShowsIt) {
    PeerAddress address;
    address.nap = 0x0002;
    address.uap = 0x5B;
    address.lap = 0x12A1B2;
    // The Address setting comes from this second argument, not from the keys.
    const SettingValues values = DecodeSettings(FactoryKeys(), address);
    const std::pair<Setting, const char*> expected[] = {
        {Setting::Name, "Wireless 2.4G RS-232"},
        {Setting::Pin, "1234"},
        {Setting::Baud, "9600"},
        {Setting::Parity, "none"},
        {Setting::StopBits, "1"},
        {Setting::FlowControl, "none"},
        {Setting::Role, "slave"},
        {Setting::Peer, "0000:00:000000"},
        {Setting::Discoverable, "on"},
        {Setting::Reconnect, "off"},
        {Setting::AtResponse, "off"},
        {Setting::Handshake, "off"},
        {Setting::DeepSleep, "off"},
        {Setting::Address, "0002:5B:12A1B2"},
        {Setting::Firmware, "1.07"},
    };
    for (const auto& [setting, text] : expected) {
        EXPECT_EQ(Shown(values[setting]), text) << SettingName(setting);
    }
    // With every key present and an address given, no setting is unreadable.
    EXPECT_FALSE(values.AnyUnreadable());
}

// One key changed from the factory set; every setting it drives is checked.
TEST(DecodeSettings, EachKeyDecodesKnownOrUnknownNeverGuessed) {
    // words replaces the factory words of key, and expected lists the settings that key drives
    // with their text after decoding.
    struct Case {
        uint16_t key;
        keytext::Words words;
        std::vector<std::pair<Setting, const char*>> expected;
    };
    // A value outside the known codes, or an empty list, decodes as Unknown with the raw words,
    // never as a default. For the UART format key each setting reads its own word, so {39} alone
    // still gives a baud rate while parity and stop bits, whose words are missing, are unknown. An
    // unknown setting shows all of the key's words.
    const Case cases[] = {
        {KEY_SPP_ROLE, {ROLE_MASTER}, {{Setting::Role, "master"}}},
        {KEY_SPP_ROLE, {7}, {{Setting::Role, "unknown (0007)"}}},
        {KEY_SPP_ROLE, {0}, {{Setting::Role, "unknown (0000)"}}},
        {KEY_SPP_ROLE, {}, {{Setting::Role, "unknown ()"}}},
        {KEY_HANDSHAKE, {1}, {{Setting::Handshake, "on"}}},
        {KEY_HANDSHAKE, {2}, {{Setting::Handshake, "unknown (0002)"}}},
        {KEY_DEEP_SLEEP, {1}, {{Setting::DeepSleep, "on"}}},
        {KEY_DEEP_SLEEP, {0xFFFF}, {{Setting::DeepSleep, "unknown (ffff)"}}},
        {KEY_UART_FORMAT,
         {472, 2, 1},
         {{Setting::Baud, "115200"}, {Setting::Parity, "even"}, {Setting::StopBits, "2"}}},
        {KEY_UART_FORMAT, {3775, 1, 0}, {{Setting::Baud, "921600"}, {Setting::Parity, "odd"}}},
        // Row 11 is in the code table but no baud rate of the list.
        {KEY_UART_FORMAT,
         {5662, 0, 1},
         {{Setting::Baud, "unknown (161e 0000 0001)"}, {Setting::StopBits, "2"}}},
        {KEY_UART_FORMAT,
         {40, 3, 2},
         {{Setting::Baud, "unknown (0028 0003 0002)"},
          {Setting::Parity, "unknown (0028 0003 0002)"},
          {Setting::StopBits, "unknown (0028 0003 0002)"}}},
        {KEY_UART_FORMAT,
         {39},
         {{Setting::Baud, "9600"},
          {Setting::Parity, "unknown (0027)"},
          {Setting::StopBits, "unknown (0027)"}}},
        {KEY_UART_CONFIG, {UART_CONFIG_FLOW_ON}, {{Setting::FlowControl, "rts-cts"}}},
        {KEY_UART_CONFIG, {0x0008}, {{Setting::FlowControl, "rts-cts"}}},  // as the form reads it
        {KEY_UART_CONFIG, {0xFFF7}, {{Setting::FlowControl, "none"}}},
        {KEY_DEVICE_FLAGS,
         {0x4000},
         {{Setting::Discoverable, "off"},
          {Setting::Reconnect, "off"},
          {Setting::AtResponse, "off"}}},
        {KEY_DEVICE_FLAGS,
         {0x0103},
         {{Setting::Discoverable, "on"}, {Setting::Reconnect, "on"}, {Setting::AtResponse, "on"}}},
        {KEY_DEVICE_FLAGS, {}, {{Setting::Discoverable, "unknown ()"}}},
        {KEY_PEER_BDADDR, {0x0012, 0xA1B2, 0x005B, 0x1A2B}, {{Setting::Peer, "1A2B:5B:12A1B2"}}},
        {KEY_PEER_BDADDR, {0, 0x12AB, 0x000F}, {{Setting::Peer, "unknown (0000 12ab 000f)"}}},
        {KEY_PEER_BDADDR,
         {0xFFFF, 0xFFFF, 0, 0},
         {{Setting::Peer, "unknown (ffff ffff 0000 0000)"}}},
        {KEY_DEVICE_NAME, {0x41, 0x4100, 0x42}, {{Setting::Name, "A"}}},
        {KEY_PIN_CODE, {}, {{Setting::Pin, ""}}},
        {KEY_FIRMWARE_VERSION, {0x2E31, 0x3530}, {{Setting::Firmware, "1.05"}}},
    };
    // Each case starts from a fresh factory set so only the changed key differs. The flow-control
    // cases, 0x0008 alone and its complement 0xFFF7, show that flow control follows that one bit
    // whatever the other bits hold. The peer words give LAP high, LAP low, UAP, then NAP, as the
    // 1A2B:5B:12A1B2 case traces.
    for (const Case& c : cases) {
        keytext::KeyWords keys = FactoryKeys();
        keys[c.key] = c.words;
        const SettingValues values = DecodeSettings(keys, std::nullopt);
        for (const auto& [setting, text] : c.expected) {
            EXPECT_EQ(Shown(values[setting]), text)
                << SettingName(setting) << " from " << FormatWords(c.words);
        }
    }
}

TEST(DecodeSettings, TextKeysShowNoMoreThanTheFormReads) {
    keytext::KeyWords keys = FactoryKeys();
    // Text beyond what the form reads is cut: 45 name words show 40 characters, and 18 PIN words
    // show 16.
    keys[KEY_DEVICE_NAME] = keytext::Words(45, 'n');
    keys[KEY_PIN_CODE] = keytext::Words(18, '7');
    const SettingValues values = DecodeSettings(keys, std::nullopt);
    EXPECT_EQ(values[Setting::Name].text, std::string(40, 'n'));
    EXPECT_EQ(values[Setting::Pin].text, std::string(16, '7'));
}

TEST(DecodeSettings, KeyNotReadIsUnreadableForEverySettingItDrives) {
    const std::pair<uint16_t, std::vector<Setting>> cases[] = {
        {KEY_DEVICE_NAME, {Setting::Name}},
        {KEY_PIN_CODE, {Setting::Pin}},
        {KEY_UART_FORMAT, {Setting::Baud, Setting::Parity, Setting::StopBits}},
        {KEY_UART_CONFIG, {Setting::FlowControl}},
        {KEY_SPP_ROLE, {Setting::Role}},
        {KEY_PEER_BDADDR, {Setting::Peer}},
        {KEY_DEVICE_FLAGS, {Setting::Discoverable, Setting::Reconnect, Setting::AtResponse}},
        {KEY_HANDSHAKE, {Setting::Handshake}},
        {KEY_DEEP_SLEEP, {Setting::DeepSleep}},
        {KEY_FIRMWARE_VERSION, {Setting::Firmware}},
    };
    // A default PeerAddress is enough to keep the Address setting readable in every case.
    PeerAddress address;
    // Removing one key must make exactly the settings it drives unreadable and leave every other
    // setting readable, which checks the key-to-setting table in both directions.
    for (const auto& [key, settings] : cases) {
        keytext::KeyWords keys = FactoryKeys();
        keys.erase(key);
        const SettingValues values = DecodeSettings(keys, address);
        for (Setting s : AllSettings()) {
            const bool driven = std::find(settings.begin(), settings.end(), s) != settings.end();
            EXPECT_EQ(values[s].state == State::Unreadable, driven)
                << SettingName(s) << " without key " << key;
        }
        EXPECT_TRUE(values.AnyUnreadable());
    }
    // Without an address argument, Address is unreadable even though every key is present.
    EXPECT_EQ(DecodeSettings(FactoryKeys(), std::nullopt)[Setting::Address].state,
              State::Unreadable);
}

TEST(DisplayText, HidesThePinAndEscapesWhatTheDeviceSent) {
    const std::pair<uint16_t, keytext::Words> keys[] = {
        {KEY_DEVICE_NAME, {'P', '"', '\\', 0x1B, '[', '2', 'J', 0xFFE9}},
        {KEY_FIRMWARE_VERSION, {0x0D31, 0x0A32}},
        {KEY_PIN_CODE, {'9'}},
        {KEY_SPP_ROLE, {7, 1}},
    };
    // Factory keys with four keys replaced and the handshake key removed, decoded without an
    // address.
    keytext::KeyWords current = FactoryKeys();
    for (const auto& [key, words] : keys) current[key] = words;
    current.erase(KEY_HANDSHAKE);
    const SettingValues values = DecodeSettings(current, std::nullopt);
    // Name text is quoted, with quote and backslash escaped and characters that cannot be shown
    // written as \x and two hex digits; the word 0xFFE9 shows as \xe9. Each firmware word gives
    // its low byte, then its high byte, so 0x0D31 gives '1' then \x0d. The PIN shows only whether
    // it is set and its length.
    const std::pair<Setting, const char*> expected[] = {
        {Setting::Name, "\"P\\\"\\\\\\x1b[2J\\xe9\""},
        {Setting::Firmware, "1\\x0d2\\x0a"},
        {Setting::Pin, "set, 1 character"},
        {Setting::Role, "unknown (0007 0001)"},
        {Setting::Handshake, "unreadable"},
        {Setting::Baud, "9600"},
    };
    for (const auto& [setting, text] : expected) {
        EXPECT_EQ(DisplayText(setting, values[setting]), text) << SettingName(setting);
    }
    // JSON quotes text itself: the same text, a name without its quotes.
    EXPECT_EQ(UnquotedText(Setting::Name, values[Setting::Name]), "P\\\"\\\\\\x1b[2J\\xe9");
    EXPECT_EQ(UnquotedText(Setting::Role, values[Setting::Role]), "unknown (0007 0001)");
    EXPECT_EQ(UnquotedText(Setting::Pin, values[Setting::Pin]), "set, 1 character");
    // Numbers are carried as numbers, never read back from their text.
    EXPECT_EQ(values[Setting::Baud].number, std::optional<unsigned long>(9600));
    // The number is the count of stop bits, 1 here, unlike SettingChanges, where one stop bit is
    // stored as 0.
    EXPECT_EQ(values[Setting::StopBits].number, std::optional<unsigned long>(1));
    // Editing a copy's text shows that DisplayText takes the PIN length from text: empty gives
    // "not set", and the count takes the plural above one.
    SettingValue pin = values[Setting::Pin];
    pin.text = "";
    EXPECT_EQ(DisplayText(Setting::Pin, pin), "not set");
    pin.text = "1234";
    EXPECT_EQ(DisplayText(Setting::Pin, pin), "set, 4 characters");
}

TEST(KeysOfRead, CoverEveryKeyTheDecodingUses) {
    keytext::KeyWords keys;
    // Copies from the factory set only the keys KeysOfRead names; the result equals the factory
    // set only if every factory key is among them.
    for (uint16_t key : KeysOfRead()) keys[key] = FactoryKeys()[key];
    EXPECT_EQ(keys, FactoryKeys());
}

}  // namespace
}  // namespace settings
