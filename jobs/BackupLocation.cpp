/*
 * Builds the backup directory path from the state directory, the backup file name from an address
 * and a compact UTC time, and numbered variants of a name so a new file can be created without
 * overwriting an existing one.
 */
#include "jobs/BackupLocation.h"

#include <algorithm>

namespace jobs {

std::optional<std::string> BackupDirectory(const base::Environment& environment, bool windows) {
    std::optional<std::string> state = base::StateDirectory(environment, windows);
    if (!state) return std::nullopt;
    // Appends the folder with the platform's separator; nothing is returned when
    // base::StateDirectory gives nothing.
    return *state + (windows ? "\\backups" : "/backups");
}

std::string BackupFileName(const std::string& address, const std::string& compactUtc) {
    std::string name = address.empty() ? "unknown" : address;
    // Example: "0002:5B:12A1B2" becomes "0002-5B-12A1B2-" followed by the compact time and ".psr".
    std::replace(name.begin(), name.end(), ':', '-');
    return name + "-" + compactUtc + ".psr";
}

std::string NumberedFileName(const std::string& fileName, int number) {
    if (number <= 1) return fileName;
    // Uses the last dot: "a.b.psr" with number 2 gives "a.b-2.psr", and a name without a dot gets
    // "-2" at its end.
    size_t dot = fileName.rfind('.');
    std::string suffix = "-" + std::to_string(number);
    if (dot == std::string::npos) return fileName + suffix;
    return fileName.substr(0, dot) + suffix + fileName.substr(dot);
}

}  // namespace jobs
