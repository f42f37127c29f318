// The adapter's settings decoded from its key words, as `read` shows them.
#pragma once

#include <optional>
#include <string>

#include "config/Encodings.h"
#include "keytext/KeyWords.h"
#include "settings/SettingNames.h"

namespace settings {

struct SettingValue {
    enum class State {
        Known,       // text holds the value
        Unknown,     // the words fit no value of the setting's list; raw holds them
        Unreadable,  // the key (or the chip's address) could not be read
    };
    State state = State::Unreadable;
    // Spelt as SETTING=VALUE takes it: "115200", "rts-cts", "on",
    // "0002:5B:12A1B2"; name, PIN and firmware as their text.
    std::string text;
    // The whole key's words, for Unknown.
    keytext::Words raw;
    // The number a Known baud (bit/s) or stop bits value's text spells.
    std::optional<unsigned long> number;
};

struct SettingValues {
    // Indexed by Setting; every setting has an entry.
    SettingValue values[static_cast<size_t>(Setting::Firmware) + 1];

    const SettingValue& operator[](Setting setting) const {
        return values[static_cast<size_t>(setting)];
    }
    SettingValue& operator[](Setting setting) { return values[static_cast<size_t>(setting)]; }
    // True when any setting is Unreadable (`read` then exits 1).
    bool AnyUnreadable() const;
};

// The keys `read` needs, in the order the form's Read reads them (the
// chip's address is read apart, with its own call).
const std::vector<uint16_t>& KeysOfRead();

// Decodes as the form's Read does: flow control by its RTS/CTS bit, the
// flags bit by bit, the peer address whatever the role. Where the form
// leaves a control alone or falls back (role 7, a baud code outside the
// list, handshake 2, a short key), the setting is Unknown. `address` is
// nothing when the chip's address could not be read.
SettingValues DecodeSettings(const keytext::KeyWords& keys,
                             const std::optional<PeerAddress>& address);

// A value as `read` shows it: "unreadable", "unknown (0007)", the name in
// double quotes, name and firmware with anything unprintable escaped
// (\x1b), the PIN only as "set, 4 characters" or "not set".
std::string DisplayText(Setting setting, const SettingValue& value);
// DisplayText for JSON, which quotes text itself: a name without the
// quotes around it.
std::string UnquotedText(Setting setting, const SettingValue& value);

// "NNNN:UU:LLLLLL", uppercase hexadecimal with leading zeros.
std::string FormatBluetoothAddress(const PeerAddress& address);

// The words of an Unknown value for messages: "0007" or "0028 0002 0000".
std::string FormatWords(const keytext::Words& words);

}  // namespace settings
