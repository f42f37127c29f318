// Backup files: the configuration keys in the chip's text form, with a
// header comment naming the adapter and the time.
#pragma once

#include <stdint.h>

#include <time.h>

#include <string>
#include <vector>

#include "keytext/KeyWords.h"

namespace settings {

// The keys of the settings (firmware excluded, it is the chip's), in the
// form's row order. Never the pairing keys.
const std::vector<uint16_t>& ConfigurationKeys();
bool IsConfigurationKey(uint16_t key);
bool IsPairingKey(uint16_t key);

struct BackupHeader {
    std::string address;   // "0002:5B:12A1B2"
    std::string firmware;  // "1.07"
    std::string time;      // "2026-12-16T21:30:00Z"
};

// The file's text: the header comment, then one line for each key of
// `keys` in that order: its words from `held`, or a comment when the chip
// does not hold it. Pairing keys are never written.
std::string FormatBackup(const BackupHeader& header, const std::vector<uint16_t>& keys,
                         const keytext::KeyWords& held);

// "2026-12-16T21:30:00Z", the header's and the report's form of a time.
std::string UtcTimeText(time_t time);

// "0002-5B-12A1B2-20261216T213000Z.psr" on every system: Windows names
// cannot hold ':' (it would name a hidden stream of another file), and
// backups are copied to FAT sticks and shares. An address that could not be
// read is "unknown".
std::string BackupFileName(const std::string& address, time_t time);

// Checks the whole text before anything is used: a malformed line, a
// duplicated key, or (unless anyKey) a key that is not a configuration key
// gives "FILE:LINE: what is wrong".
bool ParseBackup(const std::string& text, const std::string& fileName, bool anyKey,
                 keytext::KeyWords& keys, std::string& error);

}  // namespace settings
