/*
 * Turns each reading of the system's port list into presence changes, comparing ports in upper
 * case. When ports are named, only those count; otherwise every listed port counts except the PC's
 * own. Update compares against the presence last told, kept in known_, and reports the
 * differences. Taken decides for each port and records own ports in leftOut_, whose notes
 * TakeNotes hands out once.
 */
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

// Example: "\Device\Serial0" matches, while "\Device\Serial" (nothing after) and "\Device\VCP0" do
// not, since the tail must be one or more digits.
bool IsOwnPortName(const std::string& systemName) {
    const std::string name = Upper(systemName);
    const std::string prefix = "\\DEVICE\\SERIAL";
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

PortPresence::PortPresence(std::vector<std::string> only, OwnPortTest ownPort)
    : ownPort_(std::move(ownPort)) {
    for (std::string& port : only) only_.push_back(Upper(port));
}

bool PortPresence::Taken(const ListedPort& listed, const std::string& port) {
    if (!only_.empty()) return std::find(only_.begin(), only_.end(), port) != only_.end();
    // A port once judged the PC's own stays out while it is still listed, and one already present
    // is not asked again.
    if (leftOut_.count(port)) return false;
    if (auto known = known_.find(port); known != known_.end() && known->second.present) {
        return true;
    }
    // Newly listed: asked once, and kept until the port leaves the list.
    const bool own = ownPort_ ? ownPort_(listed) : IsOwnPortName(listed.systemName);
    if (!own) return true;
    leftOut_.insert(port);
    notes_.push_back(port + " (" + listed.systemName +
                     ") is one of the PC's own ports: not a slot unless named with -p");
    return false;
}

std::vector<SlotPresence> PortPresence::Update(const std::vector<ListedPort>& listed) {
    std::map<std::string, SlotPresence> now;
    std::set<std::string> listedNow;
    // Named ports start absent, so a named port missing from the list is told as absent.
    for (const std::string& port : only_) now[port] = {port, port, false};
    for (const ListedPort& entry : listed) {
        const std::string port = Upper(entry.port);
        if (port.empty()) continue;
        listedNow.insert(port);
        if (!Taken(entry, port)) continue;
        now[port] = {port, port, true};
    }
    // Forgetting own ports that left the list means they are asked, and noted, again when they
    // return.
    for (auto it = leftOut_.begin(); it != leftOut_.end();) {
        it = listedNow.count(*it) ? std::next(it) : leftOut_.erase(it);
    }
    std::vector<SlotPresence> changes;
    for (const auto& [port, presence] : now) {
        auto known = known_.find(port);
        const bool wasThere = known != known_.end() && known->second.present;
        // First call with COM3 named but unlisted: {COM3, absent} is told; with no names, an
        // absent port is not in now, so nothing is told.
        if (first_ ? (presence.present || !only_.empty()) : presence.present != wasThere) {
            changes.push_back(presence);
        }
    }
    // Unnamed ports that left the list are not in now, so they are told as gone here.
    for (const auto& [port, presence] : known_) {
        if (presence.present && now.find(port) == now.end()) changes.push_back({port, port, false});
    }
    first_ = false;
    known_ = std::move(now);
    return changes;
}

std::vector<std::string> PortPresence::TakeNotes() {
    std::vector<std::string> notes;
    notes.swap(notes_);
    return notes;
}

}  // namespace station
