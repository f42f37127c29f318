#include "cli/ChangeInput.h"

#include "base/Sha256.h"
#include "settings/SettingsFile.h"

namespace cli {

bool CollectChanges(const std::vector<std::string>& assignments,
                    const std::vector<std::string>& fromFiles, std::istream& pinInput,
                    settings::SettingChanges& changes, std::string& profileSha256,
                    std::string& error) {
    settings::SettingChanges fromFile;
    // Each file is read once: a file changed while pin=- waits cannot give
    // the record a digest of bytes that were never applied.
    std::string profileText;
    for (const std::string& path : fromFiles) {
        std::string text;
        settings::SettingChanges file;
        if (!settings::ReadSettingsFile(path, text, error) ||
            !settings::ParseSettingsFile(text, path, file, error)) {
            return false;
        }
        profileText += text;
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
    profileSha256 = fromFiles.empty() ? "" : base::Sha256Hex(profileText);
    if (changes.Empty()) {
        error = "nothing to change: give SETTING=VALUE or --from FILE";
        return false;
    }
    return settings::CheckCombination(changes, error);
}

}  // namespace cli
