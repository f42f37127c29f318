// `--from` files: the settings in TOML (name = "Pump-7", baud = 115200).
#pragma once

#include <string>

#include "settings/SettingChanges.h"

namespace settings {

// Parses a file's text; fileName goes into the messages, which read
// "FILE:LINE: what is wrong". Strings, integers and booleans (on/off
// settings) are taken; unknown settings, bad values, tables, address and
// firmware are errors.
bool ParseSettingsFile(const std::string& text, const std::string& fileName,
                       SettingChanges& changes, std::string& error);

// The bytes of the file at path; a file that cannot be read is an error
// naming it.
bool ReadSettingsFile(const std::string& path, std::string& text, std::string& error);

// Reads the file at path and parses it; a file that cannot be read is an
// error naming it.
bool LoadSettingsFile(const std::string& path, SettingChanges& changes, std::string& error);

}  // namespace settings
