/*
 * Reads the environment through a replaceable lookup function and derives the user's state
 * directory from it.
 */
#include "base/Environment.h"

#include <cstdlib>

namespace base {

Environment ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        // The value is copied into the string, so later changes to the environment do not affect
        // it.
        return std::string(value);
    };
}

std::optional<std::string> StateDirectory(const Environment& environment, bool windows) {
    auto nonEmpty = [&](const char* name) -> std::optional<std::string> {
        std::optional<std::string> value = environment(name);
        // An empty variable counts as unset.
        if (!value || value->empty()) return std::nullopt;
        return value;
    };
    if (windows) {
        std::optional<std::string> local = nonEmpty("LOCALAPPDATA");
        // On Windows there is no fallback.
        if (!local) return std::nullopt;
        return *local + "\\Kestrune";
    }
    std::optional<std::string> state = nonEmpty("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME such as "state" is ignored, and HOME is used instead.
    if (state && state->front() == '/') return *state + "/kestrune";
    std::optional<std::string> home = nonEmpty("HOME");
    if (!home) return std::nullopt;
    return *home + "/.local/state/kestrune";
}

}  // namespace base
