// The names of the adapter's settings, as the command line, its output and
// settings files spell them, and the values each one allows.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace settings {

// In the order `read` shows them.
enum class Setting {
    Name,
    Pin,
    Baud,
    Parity,
    StopBits,
    FlowControl,
    Role,
    Peer,
    Discoverable,
    Reconnect,
    AtResponse,
    Handshake,
    DeepSleep,
    Address,
    Firmware,
};

// Every setting, in display order.
const std::vector<Setting>& AllSettings();

// "name", "stop-bits", "at-response", ...
const char* SettingName(Setting setting);
std::optional<Setting> SettingByName(const std::string& name);

// What a value may be, for messages: "1 to 40 printable ASCII characters",
// "none, odd, even", ...
const char* AllowedValues(Setting setting);

// Whether SETTING=VALUE may change it. Address and firmware are the chip's;
// reconnect follows role and peer.
bool IsWritable(Setting setting);

// The line speeds of the baud list, in its row order (row 0 is 1200).
const std::vector<unsigned long>& BaudRates();

}  // namespace settings
