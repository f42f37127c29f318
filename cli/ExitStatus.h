// The program's exit status: the same three for every command and the
// station.
#pragma once

namespace cli {

enum class ExitStatus {
    Ok = 0,      // every adapter did what was asked (and verified)
    Failed = 1,  // at least one adapter failed (no link, a key, a verification)
    Usage = 2,   // bad usage or input; nothing was sent
};

constexpr int ExitCode(ExitStatus status) {
    return static_cast<int>(status);
}

}  // namespace cli
