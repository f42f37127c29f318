/*
 * Turns the words of the adapter's keys into a SettingValues with one entry per setting, and turns
 * each entry into the text `read` prints. A key missing from the map leaves its settings in the
 * default Unreadable state. A key whose words fit no value makes them Unknown and keeps the words
 * for display. DisplayText prints Known text, escaping name and firmware and showing only the
 * PIN's length.
 */
#include "settings/SettingValues.h"

#include <stdio.h>

#include <algorithm>

#include "config/KeyMap.h"

namespace settings {
namespace {

using State = SettingValue::State;

SettingValue Known(std::string text) {
    SettingValue value;
    value.state = State::Known;
    value.text = std::move(text);
    return value;
}

// Keeps the whole key's words, not only the word that failed, so a message shows all of them.
SettingValue Unknown(const keytext::Words& raw) {
    SettingValue value;
    value.state = State::Unknown;
    value.raw = raw;
    return value;
}

const char* OnOff(bool on) {
    return on ? "on" : "off";
}

// The form reads text keys into arrays of a fixed length and shows no more.
std::string TextOf(const keytext::Words& words, size_t arrayLength) {
    // Cuts to arrayLength words before converting, so a longer key shows no more than the form
    // would.
    return WordsToText(words.data(), std::min(words.size(), arrayLength));
}

// 1 (on) and 0 (off) are the only words the form writes.
SettingValue OnOffWord(const keytext::Words& words) {
    // Only the first word is looked at; an empty key or a word above 1 is Unknown.
    if (words.size() >= 1 && words[0] <= 1) return Known(OnOff(words[0] == 1));
    return Unknown(words);
}

void DecodeUartFormat(const keytext::Words& words, SettingValues& values) {
    // Rows past the list's last are in the code table but offered by no one.
    const int row = words.empty() ? -1 : BaudRowOfCode(words[0]);
    if (row >= 0 && static_cast<size_t>(row) < BaudRates().size()) {
        values[Setting::Baud] = Known(std::to_string(BaudRates()[row]));
        values[Setting::Baud].number = BaudRates()[row];
    } else {
        values[Setting::Baud] = Unknown(words);
    }
    static const char* const parities[] = {"none", "odd", "even"};
    // Each part is tested on its own word, so a one-word key can give a Known baud but Unknown
    // parity and stop bits, each showing every word.
    if (words.size() >= 2 && words[1] <= 2) {
        values[Setting::Parity] = Known(parities[words[1]]);
    } else {
        values[Setting::Parity] = Unknown(words);
    }
    if (words.size() >= 3 && words[2] <= 1) {
        // Word 1 means two stop bits and 0 means one, the same words ApplySetting stores for
        // stop-bits.
        values[Setting::StopBits] = Known(words[2] == 1 ? "2" : "1");
        values[Setting::StopBits].number = words[2] == 1 ? 2 : 1;
    } else {
        values[Setting::StopBits] = Unknown(words);
    }
}

void DecodeFlags(const keytext::Words& words, SettingValues& values) {
    // An empty key leaves all three settings Unknown. A non-empty key decodes all three from the
    // bits of word 0, so no bit pattern is Unknown.
    if (words.empty()) {
        for (Setting s : {Setting::Discoverable, Setting::Reconnect, Setting::AtResponse}) {
            values[s] = Unknown(words);
        }
        return;
    }
    values[Setting::Discoverable] = Known(OnOff(words[0] & FLAG_DISCOVERABLE));
    values[Setting::Reconnect] = Known(OnOff(words[0] & FLAG_RECONNECT));
    // The at-response bit is inverted: when it is set, the setting is off.
    values[Setting::AtResponse] = Known(OnOff(!(words[0] & FLAG_AT_RESPONSE_OFF)));
}

SettingValue DecodePeer(const keytext::Words& words) {
    // A LAP wider than 24 bits or a UAP wider than 8 has no faithful text.
    if (words.size() < PEER_BDADDR_WORDS || words[0] > 0xFF || words[2] > 0xFF) {
        return Unknown(words);
    }
    return Known(FormatBluetoothAddress(PeerAddressFromWords(words.data())));
}

// Text from the device goes to terminals: nothing unprintable passes.
std::string Escaped(const std::string& text, bool quoted) {
    std::string out;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Quote and backslash are escaped only in the quoted form. Any byte outside 0x20 to 0x7E,
        // including DEL and every byte of 0x80 or above, becomes \x with two lowercase hex digits,
        // e.g. ESC gives \x1b.
        if (quoted && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    return quoted ? "\"" + out + "\"" : out;
}

}  // namespace

// Unreadable and Unknown print the same way for every setting; only Known values reach the
// per-setting switch below.
std::string DisplayText(Setting setting, const SettingValue& value) {
    switch (value.state) {
        case State::Unreadable:
            return "unreadable";
        case State::Unknown:
            return "unknown (" + FormatWords(value.raw) + ")";
        case State::Known:
            break;
    }
    switch (setting) {
        case Setting::Pin: {
            const size_t n = value.text.size();
            // The PIN's text is never returned, only its length.
            if (n == 0) return "not set";
            return "set, " + std::to_string(n) + (n == 1 ? " character" : " characters");
        }
        case Setting::Name:
            return Escaped(value.text, true);
        case Setting::Firmware:
            return Escaped(value.text, false);
        default:
            return value.text;
    }
}

std::string UnquotedText(Setting setting, const SettingValue& value) {
    std::string text = DisplayText(setting, value);
    if (setting == Setting::Name && value.state == State::Known) {
        // A Known name always begins and ends with the quotes Escaped added, so this strips
        // exactly those two characters; escapes inside, such as \x1b, stay.
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

bool SettingValues::AnyUnreadable() const {
    for (const SettingValue& value : values) {
        if (value.state == State::Unreadable) return true;
    }
    return false;
}

const std::vector<uint16_t>& KeysOfRead() {
    static const std::vector<uint16_t> keys = {
        KEY_FIRMWARE_VERSION, KEY_SPP_ROLE,  KEY_DEVICE_NAME, KEY_PEER_BDADDR, KEY_PIN_CODE,
        KEY_DEVICE_FLAGS,     KEY_HANDSHAKE, KEY_DEEP_SLEEP,  KEY_UART_FORMAT, KEY_UART_CONFIG,
    };
    return keys;
}

SettingValues DecodeSettings(const keytext::KeyWords& keys,
                             const std::optional<PeerAddress>& address) {
    SettingValues values;
    // Returns a pointer into keys, valid while keys lives. Each setting below is decoded only when
    // its key is present.
    auto find = [&keys](uint16_t key) -> const keytext::Words* {
        auto it = keys.find(key);
        return it == keys.end() ? nullptr : &it->second;
    };
    if (const keytext::Words* w = find(KEY_DEVICE_NAME)) {
        values[Setting::Name] = Known(TextOf(*w, NAME_BUFFER_WORDS));
    }
    if (const keytext::Words* w = find(KEY_PIN_CODE)) {
        // The PIN is cut at READ_ARRAY_WORDS, while the name is cut at NAME_BUFFER_WORDS.
        values[Setting::Pin] = Known(TextOf(*w, READ_ARRAY_WORDS));
    }
    if (const keytext::Words* w = find(KEY_UART_FORMAT)) DecodeUartFormat(*w, values);
    if (const keytext::Words* w = find(KEY_UART_CONFIG)) {
        if (w->empty()) {
            values[Setting::FlowControl] = Unknown(*w);
        } else {
            // Only the RTS/CTS bit of word 0 is tested; other bits are ignored, so any non-empty
            // key gives a Known value.
            values[Setting::FlowControl] =
                Known((*w)[0] & UART_CONFIG_RTS_CTS ? "rts-cts" : "none");
        }
    }
    if (const keytext::Words* w = find(KEY_SPP_ROLE)) {
        // Only the two role words are recognised; any other word, or an empty key, is Unknown.
        if (w->size() >= 1 && (*w)[0] == ROLE_MASTER) {
            values[Setting::Role] = Known("master");
        } else if (w->size() >= 1 && (*w)[0] == ROLE_SLAVE) {
            values[Setting::Role] = Known("slave");
        } else {
            values[Setting::Role] = Unknown(*w);
        }
    }
    if (const keytext::Words* w = find(KEY_PEER_BDADDR)) values[Setting::Peer] = DecodePeer(*w);
    if (const keytext::Words* w = find(KEY_DEVICE_FLAGS)) DecodeFlags(*w, values);
    if (const keytext::Words* w = find(KEY_HANDSHAKE)) values[Setting::Handshake] = OnOffWord(*w);
    if (const keytext::Words* w = find(KEY_DEEP_SLEEP)) values[Setting::DeepSleep] = OnOffWord(*w);
    // The chip's address comes from the separate argument, not from keys. When it is nothing, the
    // address stays Unreadable.
    if (address) values[Setting::Address] = Known(FormatBluetoothAddress(*address));
    if (const keytext::Words* w = find(KEY_FIRMWARE_VERSION)) {
        // PackedWordsToText is given at most FIRMWARE_MAX_WORDS words.
        values[Setting::Firmware] =
            Known(PackedWordsToText(w->data(), std::min<size_t>(w->size(), FIRMWARE_MAX_WORDS)));
    }
    return values;
}

std::string FormatBluetoothAddress(const PeerAddress& address) {
    // Fourteen characters plus a zero. Each FormatHex helper writes its part at offset 0, 5 or 8,
    // and std::string(text, 14) takes exactly "NNNN:UU:LLLLLL".
    char text[15] = {};
    FormatHex4(address.nap, text);
    text[4] = ':';
    FormatHex2(address.uap, text + 5);
    text[7] = ':';
    FormatHex6(address.lap, text + 8);
    return std::string(text, 14);
}

// Four lowercase hexadecimal digits per word, separated by single spaces: the words 0x28, 2, 0
// give "0028 0002 0000". An empty key gives an empty string.
std::string FormatWords(const keytext::Words& words) {
    std::string text;
    for (uint16_t word : words) {
        char hex[8];
        snprintf(hex, sizeof hex, "%s%04x", text.empty() ? "" : " ", word);
        text += hex;
    }
    return text;
}

}  // namespace settings
