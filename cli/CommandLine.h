// The program's arguments: commands, options, their help and their checks.
#pragma once

#include <optional>

#include "cli/Invocation.h"

namespace cli {

struct ParsedCommandLine {
    // Nothing when the program is done: after --help or --version (status
    // 0) or a usage error that is already printed (status 2).
    std::optional<Invocation> invocation;
    int exitStatus = 0;
};

// environmentPort: the value of KESTRUNE_PORT, if set; it stands for one -p.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// "0293", "0x0293": one to four hexadecimal digits.
std::optional<uint16_t> ParseHexWord(const std::string& text);

}  // namespace cli
