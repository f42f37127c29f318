/*
 * Writes and reads the text backup of an adapter's configuration keys. FormatBackup writes a
 * header comment and then one line per key, skipping the PIN-linked keys and turning keys the chip
 * does not hold into comment lines. ParseBackup turns such text back into key words and refuses
 * keys outside ConfigurationKeys unless anyKey is set.
 */
#include "config/BackupFile.h"

#include <algorithm>

#include "config/KeyMap.h"
#include "config/KeyText.h"

namespace config {

const std::vector<uint16_t>& ConfigurationKeys() {
    // A function-local static, so the list is built on the first call and shared by every later
    // call.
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
    // Covers the nine keys from KEY_PIN_LINKED_1 to KEY_PIN_LINKED_9, both ends included.
    return key >= KEY_PIN_LINKED_1 && key <= KEY_PIN_LINKED_9;
}

std::string FormatBackup(const BackupHeader& header, const std::vector<uint16_t>& keys,
                         const KeyWords& held) {
    std::string text = "// kestrune-cli backup of " + header.address + ", firmware " +
                       header.firmware + ", " + header.time + "\n";
    for (uint16_t key : keys) {
        if (IsPairingKey(key)) continue;
        auto it = held.find(key);
        if (it == held.end()) {
            text += "// " + FormatKeyName(key) + " is not held by the chip\n";
        } else {
            text += FormatKeyLine(key, it->second) + "\n";
        }
    }
    return text;
}

bool ParseBackup(const std::string& text, const std::string& fileName, bool anyKey, KeyWords& keys,
                 std::string& error) {
    std::vector<KeyTextEntry> entries;
    if (!ParseKeyText(text, fileName, entries, error)) return false;
    KeyWords parsed;
    for (KeyTextEntry& entry : entries) {
        // The first key that is not allowed stops the parse and reports its file and line number.
        if (!anyKey && !IsConfigurationKey(entry.key)) {
            error = fileName + ":" + std::to_string(entry.line) + ": key " +
                    FormatKeyName(entry.key) +
                    " is not a configuration key (--any-key accepts every key)";
            return false;
        }
        // A key that appears twice keeps the words from its last line.
        parsed[entry.key] = std::move(entry.words);
    }
    // Keys is replaced only after every entry has been accepted, so a failed parse leaves it as it
    // was.
    keys = std::move(parsed);
    return true;
}

}  // namespace config
