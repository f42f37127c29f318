// read: every setting, decoded as the form's Read decodes it.
#include "cli/tasks/AdapterTasks.h"
#include "base/TextEscaping.h"
#include "jobs/KeyAccess.h"
#include "settings/SettingValues.h"

namespace cli {

namespace {

bool IsText(settings::Setting setting) {
    return setting == settings::Setting::Name || setting == settings::Setting::Pin ||
           setting == settings::Setting::Firmware;
}

std::string ShownValue(settings::Setting setting, const settings::SettingValue& value,
                       bool showPin) {
    using State = settings::SettingValue::State;
    if (value.state == State::Unreadable) return "unreadable";
    if (value.state == State::Unknown) return "unknown (" + settings::FormatWords(value.raw) + ")";
    if (setting == settings::Setting::Pin && !showPin) {
        if (value.text.empty()) return "not set";
        return "set, " + std::to_string(value.text.size()) + " characters";
    }
    return IsText(setting) ? base::QuotedTerminalText(value.text) : base::TerminalText(value.text);
}

void AddJson(settings::Setting setting, const settings::SettingValue& value, bool showPin,
             PortResult& result) {
    using State = settings::SettingValue::State;
    const char* name = settings::SettingName(setting);
    nlohmann::ordered_json& json = result.data;
    if (value.state == State::Unreadable) {
        json[name] = nullptr;
        json["unreadable"].push_back(name);
    } else if (value.state == State::Unknown) {
        json[name] = {{"unknown", settings::FormatWords(value.raw)}};
    } else if (setting == settings::Setting::Pin) {
        json[name] = showPin ? nlohmann::ordered_json(value.text) : nullptr;
        json["pin-length"] = value.text.size();
    } else if (setting == settings::Setting::Baud || setting == settings::Setting::StopBits) {
        json[name] = value.number ? nlohmann::ordered_json(*value.number)
                                  : nlohmann::ordered_json(value.text);
    } else {
        json[name] = value.text;
    }
}

}  // namespace

AdapterTask MakeReadTask(bool showPin) {
    return [showPin](connection::AdapterConnection& connection, PortOutput& output,
                     PortResult& result) {
        testengine::Session& session = connection.Session();
        station::AdapterRecord& record = result.record;
        const std::vector<uint16_t>& keys = settings::KeysOfRead();
        jobs::KeyReads reads = jobs::ReadKeys(session, keys, output, 0, keys.size() + 1);
        std::optional<PeerAddress> address = jobs::ReadAddress(session, record.address);
        output.Progress(connection::WorkStage::Reading, keys.size() + 1, keys.size() + 1);
        settings::SettingValues values = settings::DecodeSettings(reads.held, address);
        for (settings::Setting setting : settings::AllSettings()) {
            const settings::SettingValue& value = values[setting];
            output.Data(std::string(settings::SettingName(setting)) + ": " +
                        ShownValue(setting, value, showPin));
            AddJson(setting, value, showPin, result);
        }
        if (values[settings::Setting::Firmware].state == settings::SettingValue::State::Known) {
            record.firmware = base::TerminalText(values[settings::Setting::Firmware].text);
        }
        const bool ok = !values.AnyUnreadable();
        record.outcome = ok ? station::Outcome::Ok : station::Outcome::Failed;
        if (!ok) {
            std::string unreadable;
            for (settings::Setting setting : settings::AllSettings()) {
                if (values[setting].state != settings::SettingValue::State::Unreadable) continue;
                unreadable += unreadable.empty() ? "" : ", ";
                unreadable += settings::SettingName(setting);
            }
            record.message = "unreadable: " + unreadable;
            output.Error(record.message);
        }
    };
}

}  // namespace cli
