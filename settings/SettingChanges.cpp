/*
 * Turns SETTING=VALUE text into a SettingChanges, checking each value against its setting's
 * allowed list and storing it. Parity and stop bits are stored as the key's own words.
 * ApplyAssignment splits the text and finds the setting. ApplySetting refuses reconnect, read-only
 * and repeated settings, then parses the value by setting. CheckCombination is run on the finished
 * set, and Overlay merges a file's changes under the command line's. A failure returns false with
 * an error that names the setting and, through Fail, lists its allowed values; user values are
 * quoted for the message first.
 */
#include "settings/SettingChanges.h"

#include "config/KeyMap.h"
#include "settings/MessageText.h"

namespace settings {
namespace {

// A name is limited to NAME_BUFFER_WORDS characters, the same count DecodeSettings uses to cut the
// name text it reads back.
constexpr size_t NAME_MAX_CHARS = NAME_BUFFER_WORDS;

// Values from the user go into messages: keep them short and printable.
std::string Quote(const std::string& text) {
    return QuoteForMessage(text, 48);
}

// Returns false so callers can write return Fail(...). The message is the setting's name, a colon,
// the fault, then the allowed list, e.g. for stop-bits "...; allowed: 1, 2".
bool Fail(Setting setting, const std::string& what, std::string& error) {
    error =
        std::string(SettingName(setting)) + ": " + what + "; allowed: " + AllowedValues(setting);
    return false;
}

// Accepts space through tilde (0x20 to 0x7E) and stores the zero-based index of the first other
// byte in bad. Every byte of a UTF-8 character is 0x80 or above, so any non-ASCII text fails. An
// empty string passes.
bool IsPrintableAscii(const std::string& text, size_t& bad) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) {
            bad = i;
            return false;
        }
    }
    return true;
}

// Singular only for exactly one: 1 gives "1 character", 0 gives "0 characters".
std::string Characters(size_t n) {
    return std::to_string(n) + (n == 1 ? " character" : " characters");
}

// The PIN is a secret: its messages give lengths and positions, never text.
bool CheckText(Setting setting, const std::string& value, size_t least, size_t most, bool secret,
               std::string& error) {
    // Length is checked first, in bytes. For a secret, only the count is given: a 17-character PIN
    // yields "pin: it has 17 characters; allowed: ...".
    if (value.size() < least || value.size() > most) {
        return Fail(
            setting,
            (secret ? std::string("it has ") : Quote(value) + " has ") + Characters(value.size()),
            error);
    }
    size_t bad = 0;
    // The position is reported one-based and without the text, so a tab at index 2 gives
    // "character 3 is not printable ASCII" even for the PIN.
    if (!IsPrintableAscii(value, bad)) {
        return Fail(setting, "character " + std::to_string(bad + 1) + " is not printable ASCII",
                    error);
    }
    return true;
}

// Only the exact lowercase words are accepted: "On", "1" or "true" fail, and target is left
// untouched on failure.
bool ParseOnOff(Setting setting, const std::string& value, std::optional<bool>& target,
                std::string& error) {
    if (value == "on" || value == "off") {
        target = value == "on";
        return true;
    }
    return Fail(setting, Quote(value) + " is not allowed", error);
}

// The value of one hexadecimal digit in either case, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly `digits` hexadecimal digits.
bool ParseHexPart(const std::string& text, size_t digits, uint32_t& value) {
    // The exact length makes leading zeros required: for a two-digit part both "A" and "0A0" fail.
    // At most six digits are taken, so value stays within 24 bits.
    if (text.size() != digits) return false;
    value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

// Splits at the first two colons. The last part takes everything after the second colon, so a
// third colon makes it fail its six-digit check.
bool ParsePeer(const std::string& value, PeerChange& peer) {
    if (value == "none") {
        peer.none = true;
        return true;
    }
    const size_t first = value.find(':');
    // With no first colon, npos carries over into second, so the single test below catches one or
    // both colons missing.
    const size_t second = first == std::string::npos ? first : value.find(':', first + 1);
    if (second == std::string::npos) return false;
    uint32_t nap = 0, uap = 0, lap = 0;
    // For "0002:5B:12A1B2", first is 4 and second is 7, so the middle part starts at 5 with length
    // 7-4-1 = 2. This gives nap 0x0002, uap 0x5B and lap 0x12A1B2.
    if (!ParseHexPart(value.substr(0, first), 4, nap) ||
        !ParseHexPart(value.substr(first + 1, second - first - 1), 2, uap) ||
        !ParseHexPart(value.substr(second + 1), 6, lap)) {
        return false;
    }
    peer.none = false;
    // The fixed digit counts bound nap to 16 bits and uap to 8, so these casts lose nothing.
    peer.address.nap = static_cast<uint16_t>(nap);
    peer.address.uap = static_cast<uint8_t>(uap);
    peer.address.lap = lap;
    return true;
}

// Lists the writable names, comma-separated and in display order, for the messages of malformed or
// unknown assignments; reconnect, address and firmware are left out.
std::string WritableSettingNames() {
    std::string names;
    for (Setting s : AllSettings()) {
        if (!IsWritable(s)) continue;
        if (!names.empty()) names += ", ";
        names += SettingName(s);
    }
    return names;
}

// Overwrites base only when winner holds a value, so a setting absent from the command line keeps
// the file's value.
template <typename T>
void Prefer(std::optional<T>& base, const std::optional<T>& winner) {
    if (winner) base = winner;
}

}  // namespace

// Maps each Setting to its member. The three settings with no member (reconnect, address and
// firmware) are never held.
bool SettingChanges::Has(Setting setting) const {
    switch (setting) {
        case Setting::Name:
            return name.has_value();
        case Setting::Pin:
            return pin.has_value();
        case Setting::Baud:
            return baud.has_value();
        case Setting::Parity:
            return parity.has_value();
        case Setting::StopBits:
            return stopBits.has_value();
        case Setting::FlowControl:
            return rtsCts.has_value();
        case Setting::Role:
            return role.has_value();
        case Setting::Peer:
            return peer.has_value();
        case Setting::Discoverable:
            return discoverable.has_value();
        case Setting::AtResponse:
            return atResponse.has_value();
        case Setting::Handshake:
            return handshake.has_value();
        case Setting::DeepSleep:
            return deepSleep.has_value();
        case Setting::Reconnect:
        case Setting::Address:
        case Setting::Firmware:
            return false;
    }
    // Reached only for a value outside the enumerators, since the switch names all of them.
    return false;
}

// Goes through Settings, so it agrees with Has for every setting.
bool SettingChanges::Empty() const {
    return Settings().empty();
}

std::vector<Setting> SettingChanges::Settings() const {
    std::vector<Setting> given;
    for (Setting s : AllSettings()) {
        if (Has(s)) given.push_back(s);
    }
    return given;
}

bool ApplySetting(Setting setting, const std::string& value, SettingChanges& changes,
                  std::string& error) {
    // Reconnect is also marked not writable, but this test comes first so that it gets its own
    // message pointing to role and peer.
    if (setting == Setting::Reconnect) {
        error =
            "reconnect: set through role and peer (peer=ADDRESS turns it on, peer=none or "
            "role=slave turns it off)";
        return false;
    }
    if (!IsWritable(setting)) {
        error = std::string(SettingName(setting)) + ": read only, it cannot be written";
        return false;
    }
    // A second assignment of the same setting into one changes is refused. ParseSettingsFile
    // parses each entry into a fresh changes and overlays it instead.
    if (changes.Has(setting)) {
        error = std::string(SettingName(setting)) + ": given twice";
        return false;
    }
    switch (setting) {
        case Setting::Name:
            // The name needs at least one character. The PIN may be empty and is checked as a
            // secret, so its text never enters error.
            if (!CheckText(setting, value, 1, NAME_MAX_CHARS, false, error)) return false;
            changes.name = value;
            return true;
        case Setting::Pin:
            if (!CheckText(setting, value, 0, PIN_CODE_MAX_CHARS, true, error)) return false;
            changes.pin = value;
            return true;
        case Setting::Baud:
            // The value must match the decimal text exactly: "9600" passes, while "09600" and
            // "9600.0" do not.
            for (unsigned long rate : BaudRates()) {
                if (value == std::to_string(rate)) {
                    changes.baud = rate;
                    return true;
                }
            }
            return Fail(setting, Quote(value) + " is not allowed", error);
        case Setting::Parity: {
            static const char* const names[] = {"none", "odd", "even"};
            // The index into names is the word stored: none 0, odd 1, even 2.
            for (uint16_t word = 0; word < 3; ++word) {
                if (value == names[word]) {
                    changes.parity = word;
                    return true;
                }
            }
            return Fail(setting, Quote(value) + " is not allowed", error);
        }
        case Setting::StopBits:
            if (value != "1" && value != "2") {
                return Fail(setting, Quote(value) + " is not allowed", error);
            }
            // The key's word is stored, not the count: "1" gives 0 and "2" gives 1.
            changes.stopBits = value == "2" ? 1 : 0;
            return true;
        case Setting::FlowControl:
            if (value != "none" && value != "rts-cts") {
                return Fail(setting, Quote(value) + " is not allowed", error);
            }
            changes.rtsCts = value == "rts-cts";
            return true;
        case Setting::Role:
            if (value != "master" && value != "slave") {
                return Fail(setting, Quote(value) + " is not allowed", error);
            }
            changes.role = value == "master" ? Role::Master : Role::Slave;
            return true;
        case Setting::Peer: {
            PeerChange peer;
            if (!ParsePeer(value, peer)) {
                return Fail(setting, Quote(value) + " is not allowed", error);
            }
            changes.peer = peer;
            return true;
        }
        case Setting::Discoverable:
            return ParseOnOff(setting, value, changes.discoverable, error);
        case Setting::AtResponse:
            return ParseOnOff(setting, value, changes.atResponse, error);
        case Setting::Handshake:
            return ParseOnOff(setting, value, changes.handshake, error);
        case Setting::DeepSleep:
            return ParseOnOff(setting, value, changes.deepSleep, error);
        // These three were refused by the writability test above, so this case is not reached from
        // it.
        case Setting::Reconnect:
        case Setting::Address:
        case Setting::Firmware:
            break;
    }
    return false;
}

// Splits at the first '=', so "name=a=b" asks for the name "a=b". An empty value still goes on:
// "pin=" sets an empty PIN, while "name=" fails its length check.
bool ApplyAssignment(const std::string& assignment, SettingChanges& changes, std::string& error) {
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
        error = Quote(assignment) + " is not SETTING=VALUE; settings: " + WritableSettingNames();
        return false;
    }
    const std::string name = assignment.substr(0, equals);
    // Names match exactly and are case-sensitive. Read-only names are found here and then refused
    // by ApplySetting.
    const std::optional<Setting> setting = SettingByName(name);
    if (!setting) {
        error = "unknown setting " + Quote(name) + "; settings: " + WritableSettingNames();
        return false;
    }
    return ApplySetting(*setting, assignment.substr(equals + 1), changes, error);
}

bool CheckCombination(const SettingChanges& changes, std::string& error) {
    // Only a peer address can conflict. role and discoverable are compared as optionals, so an
    // unset role, an unset discoverable or discoverable=off all pass.
    if (!changes.peer || changes.peer->none) return true;
    if (changes.role == Role::Slave) {
        error = "peer: an address needs the master role, but role=slave is given";
        return false;
    }
    if (changes.discoverable == true) {
        error = "discoverable: on cannot go with peer=ADDRESS, which turns discoverable off";
        return false;
    }
    return true;
}

// Starts from the file's values and replaces each member the command line sets. A merge can join
// values that each passed alone, such as a peer from the file and role=slave from the command
// line. The members are listed one by one, so a new member of SettingChanges needs a line here.
SettingChanges Overlay(const SettingChanges& file, const SettingChanges& commandLine) {
    SettingChanges merged = file;
    Prefer(merged.name, commandLine.name);
    Prefer(merged.pin, commandLine.pin);
    Prefer(merged.baud, commandLine.baud);
    Prefer(merged.parity, commandLine.parity);
    Prefer(merged.stopBits, commandLine.stopBits);
    Prefer(merged.rtsCts, commandLine.rtsCts);
    Prefer(merged.role, commandLine.role);
    Prefer(merged.peer, commandLine.peer);
    Prefer(merged.discoverable, commandLine.discoverable);
    Prefer(merged.atResponse, commandLine.atResponse);
    Prefer(merged.handshake, commandLine.handshake);
    Prefer(merged.deepSleep, commandLine.deepSleep);
    return merged;
}

}  // namespace settings
