// Where write, restore, default and key set/clear keep the old words:
// the user's state directory.
#pragma once

#include <optional>
#include <string>

#include "base/Environment.h"

namespace jobs {

// $XDG_STATE_HOME/kestrune/backups (an absolute XDG_STATE_HOME only, as the
// XDG rules say), else $HOME/.local/state/kestrune/backups; on Windows
// %LOCALAPPDATA%\Kestrune\backups. Nothing when none of them is set.
std::optional<std::string> BackupDirectory(const base::Environment& environment, bool windows);

// ADDRESS-YYYYMMDDTHHMMSSZ.psr with the address's colons as dashes on every
// system: Windows names, FAT sticks and shares cannot hold a colon, and a
// backup is copied there. An unknown address is "unknown". Older backups
// named with colons are still read wherever a path is given.
std::string BackupFileName(const std::string& address, const std::string& compactUtc);

// fileName for number 1, else with -NUMBER before its extension.
std::string NumberedFileName(const std::string& fileName, int number);

}  // namespace jobs
