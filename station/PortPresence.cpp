#include "station/PortPresence.h"

#include <algorithm>
#include <cctype>

namespace station {
namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

PortPresence::PortPresence(std::vector<std::string> only) {
    for (std::string& port : only) only_.push_back(Upper(port));
}

std::vector<SlotPresence> PortPresence::Update(const std::vector<std::string>& listed) {
    std::map<std::string, SlotPresence> now;
    for (const std::string& port : only_) now[port] = {port, port, false};
    for (const std::string& name : listed) {
        const std::string port = Upper(name);
        if (port.empty()) continue;
        if (!only_.empty() && now.find(port) == now.end()) continue;
        now[port] = {port, port, true};
    }
    std::vector<SlotPresence> changes;
    for (const auto& [port, presence] : now) {
        auto known = known_.find(port);
        const bool wasThere = known != known_.end() && known->second.present;
        if (first_ ? (presence.present || !only_.empty()) : presence.present != wasThere) {
            changes.push_back(presence);
        }
    }
    for (const auto& [port, presence] : known_) {
        if (presence.present && now.find(port) == now.end()) changes.push_back({port, port, false});
    }
    first_ = false;
    known_ = std::move(now);
    return changes;
}

}  // namespace station
