/*
 * Writes and reads backup text. FormatBackup renders a header comment and one line per requested
 * key through keytext, leaving out pairing keys. ParseBackup parses through keytext and then
 * refuses keys that are not configuration keys, unless anyKey is set. The UTC helpers give both
 * the header time and the file-name stamp from one time_t, so the two always agree.
 */
#include "settings/BackupFile.h"

#include <stdio.h>

#include <algorithm>

#include "config/KeyMap.h"
#include "keytext/KeyText.h"

namespace settings {

const std::vector<uint16_t>& ConfigurationKeys() {
    // A function-local static built once on first use and returned by reference, so every caller
    // sees the same list in the same order.
    static const std::vector<uint16_t> keys = {
        KEY_SPP_ROLE,  KEY_DEVICE_NAME, KEY_PEER_BDADDR, KEY_DEVICE_FLAGS, KEY_PIN_CODE,
        KEY_HANDSHAKE, KEY_DEEP_SLEEP,  KEY_UART_FORMAT, KEY_UART_CONFIG,
    };
    return keys;
}

bool IsConfigurationKey(uint16_t key) {
    const auto& keys = ConfigurationKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool IsPairingKey(uint16_t key) {
    // Both ends of the range count, so this relies on the pairing keys being numbered
    // consecutively.
    return key >= KEY_PIN_LINKED_1 && key <= KEY_PIN_LINKED_9;
}

std::string FormatBackup(const BackupHeader& header, const std::vector<uint16_t>& keys,
                         const keytext::KeyWords& held) {
    std::string text = "// kestrune-cli backup of " + header.address + ", firmware " +
                       header.firmware + ", " + header.time + "\n";
    for (uint16_t key : keys) {
        // Pairing keys are dropped even when the caller lists them, so no backup text ever carries
        // them.
        if (IsPairingKey(key)) continue;
        auto it = held.find(key);
        // A key the chip did not return still gets a line, as a comment, so the file shows which
        // requested keys were missing.
        if (it == held.end()) {
            text += "// " + keytext::FormatKeyName(key) + " is not held by the chip\n";
        } else {
            text += keytext::FormatKeyLine(key, it->second) + "\n";
        }
    }
    return text;
}

namespace {

// The broken-down UTC time, or nothing for a time the C library cannot
// convert.
bool UtcFields(time_t time, struct tm& fields) {
#ifdef _WIN32
    return gmtime_s(&fields, &time) == 0;
#else
    return gmtime_r(&time, &fields) != nullptr;
#endif
}

std::string FormatUtc(time_t time, const char* format) {
    struct tm fields = {};
    // A time that cannot be broken down gives this text rather than an empty field.
    if (!UtcFields(time, fields)) return "unknown-time";
    char text[32];
    // strftime returns 0 when the result does not fit in the buffer, which gives an empty string;
    // both formats used here need at most 20 characters for a four-digit year.
    const size_t n = strftime(text, sizeof text, format, &fields);
    return std::string(text, n);
}

}  // namespace

std::string UtcTimeText(time_t time) {
    return FormatUtc(time, "%Y-%m-%dT%H:%M:%SZ");
}

std::string BackupFileName(const std::string& address, time_t time) {
    std::string name = address.empty() ? "unknown" : address;
    // "0002:5B:12A1B2" becomes "0002-5B-12A1B2", followed by "-", the compact UTC stamp and
    // ".psr".
    std::replace(name.begin(), name.end(), ':', '-');
    return name + "-" + FormatUtc(time, "%Y%m%dT%H%M%SZ") + ".psr";
}

bool ParseBackup(const std::string& text, const std::string& fileName, bool anyKey,
                 keytext::KeyWords& keys, std::string& error) {
    std::vector<keytext::KeyTextEntry> entries;
    if (!keytext::ParseKeyText(text, fileName, entries, error)) return false;
    // Entries are collected in a local map, so the caller's keys stay untouched when any entry is
    // refused.
    keytext::KeyWords parsed;
    for (keytext::KeyTextEntry& entry : entries) {
        if (!anyKey && !IsConfigurationKey(entry.key)) {
            error = fileName + ":" + std::to_string(entry.line) + ": key " +
                    keytext::FormatKeyName(entry.key) +
                    " is not a configuration key (--any-key accepts every key)";
            return false;
        }
        // The words are moved out because the entry is not used again.
        parsed[entry.key] = std::move(entry.words);
    }
    keys = std::move(parsed);
    return true;
}

}  // namespace settings
