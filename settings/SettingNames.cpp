/*
 * Keeps one table row per setting, holding its spelling, the allowed-values text for messages and
 * whether it is writable, and answers every lookup from that table. InfoOf indexes the table by
 * the enumerator's value. AllSettings copies the table's order once, on first use.
 */
#include "settings/SettingNames.h"

#include <stddef.h>

namespace settings {
namespace {

struct SettingInfo {
    Setting setting;
    const char* name;
    const char* allowed;
    bool writable;
};

// Row order must match the Setting enum exactly, because InfoOf indexes by enumerator value. The
// allowed texts are only printed in messages; values are checked elsewhere.
const SettingInfo SETTINGS[] = {
    {Setting::Name, "name", "1 to 40 printable ASCII characters", true},
    {Setting::Pin, "pin", "0 to 16 printable ASCII characters", true},
    {Setting::Baud, "baud",
     "1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600", true},
    {Setting::Parity, "parity", "none, odd, even", true},
    {Setting::StopBits, "stop-bits", "1, 2", true},
    {Setting::FlowControl, "flow-control", "none, rts-cts", true},
    {Setting::Role, "role", "master, slave", true},
    {Setting::Peer, "peer", "NNNN:UU:LLLLLL (NAP, UAP, LAP in hexadecimal), none", true},
    {Setting::Discoverable, "discoverable", "on, off", true},
    {Setting::Reconnect, "reconnect", "on, off (set through role and peer)", false},
    {Setting::AtResponse, "at-response", "on, off", true},
    {Setting::Handshake, "handshake", "on, off", true},
    {Setting::DeepSleep, "deep-sleep", "on, off", true},
    {Setting::Address, "address", "read only", false},
    {Setting::Firmware, "firmware", "read only", false},
};

const SettingInfo& InfoOf(Setting setting) {
    return SETTINGS[static_cast<size_t>(setting)];
}

}  // namespace

const std::vector<Setting>& AllSettings() {
    static const std::vector<Setting> all = [] {
        std::vector<Setting> settings;
        for (const SettingInfo& info : SETTINGS) settings.push_back(info.setting);
        return settings;
    }();
    return all;
}

const char* SettingName(Setting setting) {
    return InfoOf(setting).name;
}

// A linear exact match over the 15 rows; read-only names are found too.
std::optional<Setting> SettingByName(const std::string& name) {
    for (const SettingInfo& info : SETTINGS) {
        if (name == info.name) return info.setting;
    }
    return std::nullopt;
}

const char* AllowedValues(Setting setting) {
    return InfoOf(setting).allowed;
}

bool IsWritable(Setting setting) {
    return InfoOf(setting).writable;
}

// An index in this list is the baud row that BaudRowOfCode gives when decoding. The baud row of
// the table above spells the same rates for messages.
const std::vector<unsigned long>& BaudRates() {
    static const std::vector<unsigned long> rates = {1200,  2400,   4800,   9600,   19200, 38400,
                                                     57600, 115200, 230400, 460800, 921600};
    return rates;
}

}  // namespace settings
