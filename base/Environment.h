// The process's environment and the places it names: the user's state
// folder by the XDG rules (or Windows' local application data).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace base {

// Looks an environment variable up; nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;

Environment ProcessEnvironment();

// $XDG_STATE_HOME/kestrune (an absolute XDG_STATE_HOME only, as the XDG
// rules say), else $HOME/.local/state/kestrune; on Windows
// %LOCALAPPDATA%\Kestrune. Nothing when none of them is set.
std::optional<std::string> StateDirectory(const Environment& environment, bool windows);

}  // namespace base
