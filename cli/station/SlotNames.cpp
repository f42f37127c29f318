#include "cli/station/SlotNames.h"

namespace cli {

namespace {

// The selector's value when it is of this kind, else nothing.
std::optional<std::string> ValueOf(const std::string& selector, const std::string& kind) {
    if (selector.rfind(kind, 0) != 0) return std::nullopt;
    return selector.substr(kind.size());
}

}  // namespace

std::optional<std::string> SlotNamed(const PortDetails& port,
                                     const std::vector<station::NamedSlot>& slots) {
    for (const station::NamedSlot& slot : slots) {
        std::optional<std::string> location = ValueOf(slot.selector, "location:");
        std::optional<std::string> serial = ValueOf(slot.selector, "serial:");
        // A port whose location or serial is not known matches nothing.
        if (location && !location->empty() && *location == port.location) return slot.name;
        if (serial && !serial->empty() && *serial == port.serial) return slot.name;
    }
    return std::nullopt;
}

}  // namespace cli
