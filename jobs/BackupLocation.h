// Where write, restore, default and key set/clear keep the old words:
// the user's state directory.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace jobs {

// Looks an environment variable up; nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;

Environment ProcessEnvironment();

// $XDG_STATE_HOME/kestrune (an absolute XDG_STATE_HOME only, as the XDG
// rules say), else $HOME/.local/state/kestrune; on Windows
// %LOCALAPPDATA%\Kestrune. Nothing when none of them is set.
std::optional<std::string> StateDirectory(const Environment& environment, bool windows);

// $XDG_STATE_HOME/kestrune/backups (an absolute XDG_STATE_HOME only, as the
// XDG rules say), else $HOME/.local/state/kestrune/backups; on Windows
// %LOCALAPPDATA%\Kestrune\backups. Nothing when none of them is set.
std::optional<std::string> BackupDirectory(const Environment& environment, bool windows);

// ADDRESS-YYYYMMDDTHHMMSSZ.psr; on Windows the address's colons become
// dashes, which file names there cannot hold. An unknown address is
// "unknown".
std::string BackupFileName(const std::string& address, const std::string& compactUtc, bool windows);

// fileName for number 1, else with -NUMBER before its extension.
std::string NumberedFileName(const std::string& fileName, int number);

}  // namespace jobs
