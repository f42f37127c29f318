// read: every setting, decoded as the form's Read decodes it.
#include "cli/Commands.h"
#include "cli/DisplayText.h"
#include "cli/KeyAccess.h"
#include "config/SettingValues.h"

namespace cli {

namespace {

// Name, pin and firmware are shown quoted; every other setting goes through Printable.
bool IsText(config::Setting setting) {
    return setting == config::Setting::Name || setting == config::Setting::Pin ||
           setting == config::Setting::Firmware;
}

// Checked in order: unreadable, then unknown with its raw words, then a hidden pin. Example: pin
// "1234" without showPin gives "set, 4 characters"; an empty pin gives "not set".
std::string ShownValue(config::Setting setting, const config::SettingValue& value, bool showPin) {
    using State = config::SettingValue::State;
    if (value.state == State::Unreadable) return "unreadable";
    if (value.state == State::Unknown) return "unknown (" + config::FormatWords(value.raw) + ")";
    if (setting == config::Setting::Pin && !showPin) {
        if (value.text.empty()) return "not set";
        return "set, " + std::to_string(value.text.size()) + " characters";
    }
    return IsText(setting) ? Quoted(value.text) : Printable(value.text);
}

void AddJson(config::Setting setting, const config::SettingValue& value, bool showPin,
             AdapterResult& result) {
    using State = config::SettingValue::State;
    const char* name = config::SettingName(setting);
    nlohmann::ordered_json& json = result.json;
    if (value.state == State::Unreadable) {
        json[name] = nullptr;
        // The "unreadable" array is made at the first push, so it appears only when some setting
        // is unreadable.
        json["unreadable"].push_back(name);
    } else if (value.state == State::Unknown) {
        json[name] = {{"unknown", config::FormatWords(value.raw)}};
    } else if (setting == config::Setting::Pin) {
        json[name] = showPin ? nlohmann::ordered_json(value.text) : nullptr;
        // The pin's length is always given, even when the pin itself is null.
        json["pin-length"] = value.text.size();
    } else if (setting == config::Setting::Baud || setting == config::Setting::StopBits) {
        // Baud and stop bits go out as JSON numbers, parsed from the decoded text with std::stoul.
        json[name] = std::stoul(value.text);
    } else {
        json[name] = value.text;
    }
}

}  // namespace

AdapterTask MakeReadTask(bool showPin) {
    return [showPin](AdapterConnection& connection, PortOutput& output, AdapterResult& result) {
        testengine::Session& session = connection.Session();
        const std::vector<uint16_t>& keys = config::KeysOfRead();
        // The total is the key count plus one: the address read counts as the last step, and
        // progress is then set to complete.
        KeyReads reads = ReadKeys(session, keys, output, "reading", 0, keys.size() + 1);
        std::optional<PeerAddress> address = ReadAddress(session, result);
        output.Progress("reading", keys.size() + 1, keys.size() + 1);
        config::SettingValues values = config::DecodeSettings(reads.held, address);
        for (config::Setting setting : config::AllSettings()) {
            const config::SettingValue& value = values[setting];
            output.Data(std::string(config::SettingName(setting)) + ": " +
                        ShownValue(setting, value, showPin));
            AddJson(setting, value, showPin, result);
        }
        // Firmware is copied into the result only when its value is Known.
        if (values[config::Setting::Firmware].state == config::SettingValue::State::Known) {
            result.firmware = Printable(values[config::Setting::Firmware].text);
        }
        // Fails when any setting is unreadable; the message lists their names joined by ", ", such
        // as "unreadable: a, b".
        result.ok = !values.AnyUnreadable();
        if (!result.ok) {
            std::string unreadable;
            for (config::Setting setting : config::AllSettings()) {
                if (values[setting].state != config::SettingValue::State::Unreadable) continue;
                unreadable += unreadable.empty() ? "" : ", ";
                unreadable += config::SettingName(setting);
            }
            result.message = "unreadable: " + unreadable;
            output.Error(result.message);
        }
    };
}

}  // namespace cli
