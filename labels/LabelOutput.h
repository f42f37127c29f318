// A rendered label on its way out: a file per adapter, then the line's own
// print command, run without a shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Environment.h"

namespace labels {

// The state folder's labels/; nothing when no state folder is known.
std::optional<std::string> DefaultLabelDirectory(const base::Environment& environment);

// Writes text as dir/ADDRESS.txt (colons as '-'; extension ".svg" for an
// SVG label), atomically: a reader sees the old label or the new one, never
// part of one. Creates dir (owner-only where new). The path, or empty with
// the reason in error.
std::string WriteLabel(const std::string& dir, const std::string& address, const std::string& text,
                       std::string& error, const std::string& extension = ".txt");

// Runs words (programs::SplitCommand's) with labelFile as its last argument (no shell; standard
// input from /dev/null, its output discarded, its standard error kept for the message) and waits at
// most timeoutMs. False, with what went wrong, when it cannot start, fails, or is killed at the
// time-out.
bool RunLabelCommand(const std::vector<std::string>& words, const std::string& labelFile,
                     int timeoutMs, std::string& error);

}  // namespace labels
