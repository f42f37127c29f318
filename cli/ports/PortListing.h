// `ports`: the serial ports and what tells them apart, as text or JSON, and
// `ports --watch`: each port added or removed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/console/Console.h"
#include "cli/ports/PortDetails.h"

namespace cli {

// "/dev/ttyUSB0  location:1-1.2  serial:0001": the device and the -p names
// that pick it.
std::string PortHeadline(const PortDetails& port);
// The headline, then one "  FIELD: VALUE" line for each known field.
std::vector<std::string> PortText(const PortDetails& port);
// Every field, null when not known.
nlohmann::ordered_json PortJson(const PortDetails& port);

void PrintPorts(Console& console, bool json, const std::vector<PortDetails>& ports);

// Tells ports added and removed between scans, by device.
class PortWatch {
public:
    struct Event {
        enum class Kind { Present, Added, Removed };
        Kind kind;
        PortDetails port;
    };
    // The first scan gives every port as present.
    std::vector<Event> Update(const std::vector<PortDetails>& ports);

private:
    bool first_ = true;
    std::vector<PortDetails> known_;
};

// Scans, prints the events, and calls wait between scans until it returns
// false. JSON Lines with json.
void WatchPorts(Console& console, bool json, const std::function<std::vector<PortDetails>()>& scan,
                const std::function<bool()>& wait);

}  // namespace cli
