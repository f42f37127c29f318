#include "cli/ChangeInput.h"

#include "settings/SettingsFile.h"

namespace cli {

bool CollectChanges(const std::vector<std::string>& assignments,
                    const std::vector<std::string>& fromFiles, std::istream& pinInput,
                    settings::SettingChanges& changes, std::string& error) {
    settings::SettingChanges fromFile;
    for (const std::string& path : fromFiles) {
        settings::SettingChanges file;
        if (!settings::LoadSettingsFile(path, file, error)) return false;
        // A later file wins over an earlier one, as the command line wins
        // over all of them.
        fromFile = settings::Overlay(fromFile, file);
    }
    settings::SettingChanges commandLine;
    for (const std::string& assignment : assignments) {
        if (assignment == "pin=-") {
            std::string pin;
            if (!std::getline(pinInput, pin)) {
                error = "pin: no line on standard input for pin=-";
                return false;
            }
            if (!pin.empty() && pin.back() == '\r') pin.pop_back();
            if (!settings::ApplySetting(settings::Setting::Pin, pin, commandLine, error))
                return false;
            continue;
        }
        if (!settings::ApplyAssignment(assignment, commandLine, error)) return false;
    }
    changes = settings::Overlay(fromFile, commandLine);
    if (changes.Empty()) {
        error = "nothing to change: give SETTING=VALUE or --from FILE";
        return false;
    }
    return settings::CheckCombination(changes, error);
}

}  // namespace cli
