/*
 * Renders port details as text lines or JSON objects through one shared field table, so both
 * outputs list the same fields in the same order. PrintPorts writes the whole list once. PortWatch
 * compares each scan with the previous one by device and yields present, added or removed events.
 * WatchPorts repeats scan, Update and print until its wait callback returns false.
 */
#include "cli/ports/PortListing.h"

#include "cli/output/AdapterJson.h"
#include "base/JsonText.h"

#include <algorithm>

namespace cli {

namespace {

// The fields after the device, in the order both outputs show them.
struct Field {
    const char* name;
    // A pointer to member lets both outputs read each field through the table.
    std::string PortDetails::*member;
};
// The order of this table sets the order of the lines in text and of the keys in JSON.
const Field kFields[] = {
    {"by-id", &PortDetails::byId},        {"by-path", &PortDetails::byPath},
    {"name", &PortDetails::friendlyName}, {"vendor-product", &PortDetails::vendorProduct},
    {"serial", &PortDetails::serial},     {"manufacturer", &PortDetails::manufacturer},
    {"product", &PortDetails::product},   {"location", &PortDetails::location},
    {"driver", &PortDetails::driver},     {"system-name", &PortDetails::systemName},
    {"bus", &PortDetails::bus},
};

const char* EventName(PortWatch::Event::Kind kind) {
    switch (kind) {
        case PortWatch::Event::Kind::Present:
            return "present";
        case PortWatch::Event::Kind::Added:
            return "added";
        case PortWatch::Event::Kind::Removed:
            return "removed";
    }
    // Reached only for a value outside the enum.
    return "?";
}

// Only the device decides identity, so a port whose other details change between scans yields no
// event.
bool SameDevice(const PortDetails& a, const PortDetails& b) {
    return a.device == b.device;
}

}  // namespace

std::string PortHeadline(const PortDetails& port) {
    std::string line = port.device;
    if (!port.location.empty()) line += "  location:" + port.location;
    if (!port.serial.empty()) line += "  serial:" + port.serial;
    return line;
}

std::vector<std::string> PortText(const PortDetails& port) {
    std::vector<std::string> lines = {PortHeadline(port)};
    for (const Field& field : kFields) {
        const std::string& value = port.*field.member;
        if (!value.empty()) lines.push_back(std::string("  ") + field.name + ": " + value);
    }
    return lines;
}

nlohmann::ordered_json PortJson(const PortDetails& port) {
    nlohmann::ordered_json json = {{"device", port.device}};
    for (const Field& field : kFields) {
        const std::string& value = port.*field.member;
        // An empty field becomes null rather than being left out, so every key is present in every
        // port object.
        json[field.name] = value.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(value);
    }
    return json;
}

void PrintPorts(Console& console, bool json, const std::vector<PortDetails>& ports) {
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const PortDetails& port : ports) list.push_back(PortJson(port));
        console.PrintJson(
            base::JsonText(nlohmann::ordered_json{{"schema", kJsonSchema}, {"ports", list}}, 2));
        return;
    }
    for (const PortDetails& port : ports) {
        for (const std::string& line : PortText(port)) console.Data(line);
    }
}

std::vector<PortWatch::Event> PortWatch::Update(const std::vector<PortDetails>& ports) {
    std::vector<Event> events;
    // Only the first call reports presence; an empty first scan gives no events but still clears
    // first_.
    if (first_) {
        first_ = false;
        for (const PortDetails& port : ports) events.push_back({Event::Kind::Present, port});
    } else {
        // Removed events come before added ones within a single update.
        for (const PortDetails& old : known_) {
            auto still = [&](const PortDetails& p) { return SameDevice(p, old); };
            if (std::none_of(ports.begin(), ports.end(), still)) {
                events.push_back({Event::Kind::Removed, old});
            }
        }
        for (const PortDetails& port : ports) {
            auto known = [&](const PortDetails& p) { return SameDevice(p, port); };
            if (std::none_of(known_.begin(), known_.end(), known)) {
                events.push_back({Event::Kind::Added, port});
            }
        }
    }
    // known_ is replaced wholesale, so the latest details of an unchanged device are what a later
    // Removed event carries.
    known_ = ports;
    return events;
}

void WatchPorts(Console& console, bool json, const std::function<std::vector<PortDetails>()>& scan,
                const std::function<bool()>& wait) {
    PortWatch watch;
    // A do-while loop, so at least one scan is printed even when wait returns false straight away.
    do {
        for (const PortWatch::Event& event : watch.Update(scan())) {
            if (json) {
                nlohmann::ordered_json line = {{"schema", kJsonSchema},
                                               {"event", EventName(event.kind)}};
                // The port's fields are merged after the schema and event keys, giving one compact
                // JSON line per event.
                line.update(PortJson(event.port));
                console.PrintJson(base::JsonText(line));
            } else {
                // For example "added: /dev/ttyUSB0  serial:0001".
                console.Data(std::string(EventName(event.kind)) + ": " + PortHeadline(event.port));
            }
        }
    } while (wait());
}

}  // namespace cli
