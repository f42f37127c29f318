#include "jobs/BackupLocation.h"

#include <algorithm>
#include <cstdlib>

namespace jobs {

Environment ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

std::optional<std::string> StateDirectory(const Environment& environment, bool windows) {
    auto nonEmpty = [&](const char* name) -> std::optional<std::string> {
        std::optional<std::string> value = environment(name);
        if (!value || value->empty()) return std::nullopt;
        return value;
    };
    if (windows) {
        std::optional<std::string> local = nonEmpty("LOCALAPPDATA");
        if (!local) return std::nullopt;
        return *local + "\\Kestrune";
    }
    std::optional<std::string> state = nonEmpty("XDG_STATE_HOME");
    if (state && state->front() == '/') return *state + "/kestrune";
    std::optional<std::string> home = nonEmpty("HOME");
    if (!home) return std::nullopt;
    return *home + "/.local/state/kestrune";
}

std::optional<std::string> BackupDirectory(const Environment& environment, bool windows) {
    std::optional<std::string> state = StateDirectory(environment, windows);
    if (!state) return std::nullopt;
    return *state + (windows ? "\\backups" : "/backups");
}

std::string BackupFileName(const std::string& address, const std::string& compactUtc,
                           bool windows) {
    std::string name = address.empty() ? "unknown" : address;
    if (windows) std::replace(name.begin(), name.end(), ':', '-');
    return name + "-" + compactUtc + ".psr";
}

std::string NumberedFileName(const std::string& fileName, int number) {
    if (number <= 1) return fileName;
    size_t dot = fileName.rfind('.');
    std::string suffix = "-" + std::to_string(number);
    if (dot == std::string::npos) return fileName + suffix;
    return fileName.substr(0, dot) + suffix + fileName.substr(dot);
}

}  // namespace jobs
