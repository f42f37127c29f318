/*
 * Keeps the fixed ascending list of line speeds and derives from it the order of the auto search,
 * the parsing of a speed given as text and the list shown in messages.
 */
#include "connection/LineSpeeds.h"

#include <algorithm>

namespace connection {

const std::vector<uint32_t>& LineSpeeds() {
    static const std::vector<uint32_t> speeds = {1200,  2400,   4800,   9600,   19200, 38400,
                                                 57600, 115200, 230400, 460800, 921600};
    return speeds;
}

std::vector<uint32_t> AutoDataBaudOrder(std::optional<uint32_t> likely) {
    // For example, likely 57600 gives 9600, 57600, 115200, then 1200 to 921600 without repeats; a
    // likely speed that is not in the list, or is 9600, is skipped.
    std::vector<uint32_t> order = {9600};
    if (likely &&
        std::find(LineSpeeds().begin(), LineSpeeds().end(), *likely) != LineSpeeds().end() &&
        *likely != 9600) {
        order.push_back(*likely);
    }
    if (std::find(order.begin(), order.end(), 115200u) == order.end()) order.push_back(115200);
    for (uint32_t speed : LineSpeeds()) {
        if (std::find(order.begin(), order.end(), speed) == order.end()) order.push_back(speed);
    }
    return order;
}

std::optional<uint32_t> ParseLineSpeed(const std::string& text) {
    for (uint32_t speed : LineSpeeds()) {
        // Only an exact decimal match counts, so "09600" or " 9600" gives nothing.
        if (text == std::to_string(speed)) return speed;
    }
    return std::nullopt;
}

std::string LineSpeedList() {
    std::string list;
    for (uint32_t speed : LineSpeeds()) {
        if (!list.empty()) list += ", ";
        list += std::to_string(speed);
    }
    return list;
}

}  // namespace connection
