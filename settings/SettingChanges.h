// What the user asked to change, checked before anything is sent: from
// SETTING=VALUE arguments and from settings files.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "config/Encodings.h"
#include "settings/SettingNames.h"

namespace settings {

enum class Role { Master, Slave };

struct PeerChange {
    bool none = false;  // peer=none
    PeerAddress address;
};

// Each member is set when the change asks for that setting.
struct SettingChanges {
    std::optional<std::string> name;
    std::optional<std::string> pin;
    std::optional<unsigned long> baud;  // bit/s, one of BaudRates()
    std::optional<uint16_t> parity;     // the key's word: 0 none, 1 odd, 2 even
    std::optional<uint16_t> stopBits;   // the key's word: 0 one stop bit, 1 two
    std::optional<bool> rtsCts;
    std::optional<Role> role;
    std::optional<PeerChange> peer;
    std::optional<bool> discoverable;
    std::optional<bool> atResponse;
    std::optional<bool> handshake;
    std::optional<bool> deepSleep;

    bool Empty() const;
    bool Has(Setting setting) const;
    // The settings asked for, in display order.
    std::vector<Setting> Settings() const;
};

// Checks one value and stores it in changes. Errors name the setting and
// its allowed values ("baud: '1234' is not allowed; allowed: 1200, ...");
// read-only settings, reconnect, and a setting already given are refused.
// The caller replaces `pin=-` by the line it read from standard input.
bool ApplySetting(Setting setting, const std::string& value, SettingChanges& changes,
                  std::string& error);

// One SETTING=VALUE argument; an unknown setting lists the known ones.
bool ApplyAssignment(const std::string& assignment, SettingChanges& changes, std::string& error);

// Settings that cannot go together, found before anything is sent:
// peer=ADDRESS with role=slave or with discoverable=on (it clears it).
bool CheckCombination(const SettingChanges& changes, std::string& error);

// The file's settings with every setting of the command line on top: the
// command line wins. Check the result with CheckCombination.
SettingChanges Overlay(const SettingChanges& file, const SettingChanges& commandLine);

}  // namespace settings
