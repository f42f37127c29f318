/*
 * Decodes the read-back words and the written words of one key separately, each as if it were the
 * only key read, and compares every setting by its displayed text. Only differences a person would
 * see are reported, and settings the key does not hold are skipped.
 */
#include "settings/ReadBack.h"

#include <optional>

#include "settings/SettingValues.h"

namespace settings {

std::string ReadBackText(uint16_t key, const keytext::Words& back, const keytext::Words& written) {
    const SettingValues got = DecodeSettings({{key, back}}, std::nullopt);
    const SettingValues meant = DecodeSettings({{key, written}}, std::nullopt);
    std::string text;
    for (Setting setting : AllSettings()) {
        if (setting == Setting::Pin) continue;
        const SettingValue& a = got[setting];
        const SettingValue& b = meant[setting];
        // A setting this key does not hold stays Unreadable in both decodes, so it is skipped
        // rather than reported as a difference.
        if (a.state == SettingValue::State::Unreadable ||
            b.state == SettingValue::State::Unreadable) {
            continue;
        }
        const std::string shown = DisplayText(setting, a);
        const std::string wanted = DisplayText(setting, b);
        if (shown == wanted) continue;
        if (!text.empty()) text += "; ";
        text += std::string("the ") + SettingName(setting) + " reads back " + shown +
                " instead of " + wanted;
    }
    return text;
}

}  // namespace settings
