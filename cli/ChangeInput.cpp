#include "cli/ChangeInput.h"

#include "config/SettingsFile.h"

namespace cli {

bool CollectChanges(const std::vector<std::string>& assignments,
                    const std::vector<std::string>& fromFiles, std::istream& pinInput,
                    config::SettingChanges& changes, std::string& error) {
    config::SettingChanges fromFile;
    for (const std::string& path : fromFiles) {
        config::SettingChanges file;
        if (!config::LoadSettingsFile(path, file, error)) return false;
        // A later file wins over an earlier one, as the command line wins
        // over all of them.
        fromFile = config::Overlay(fromFile, file);
    }
    config::SettingChanges commandLine;
    for (const std::string& assignment : assignments) {
        if (assignment == "pin=-") {
            std::string pin;
            if (!std::getline(pinInput, pin)) {
                error = "pin: no line on standard input for pin=-";
                return false;
            }
            if (!pin.empty() && pin.back() == '\r') pin.pop_back();
            if (!config::ApplySetting(config::Setting::Pin, pin, commandLine, error)) return false;
            continue;
        }
        if (!config::ApplyAssignment(assignment, commandLine, error)) return false;
    }
    changes = config::Overlay(fromFile, commandLine);
    if (changes.Empty()) {
        error = "nothing to change: give SETTING=VALUE or --from FILE";
        return false;
    }
    return config::CheckCombination(changes, error);
}

}  // namespace cli
