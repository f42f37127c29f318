/*
 * Gives each present watched device the slot its port's entry names, one device per name. A later
 * device asking for a name that is already held is left out with a note. A leaving device frees
 * the name it took.
 */
#include "station/LineCore.h"

namespace station {

std::optional<std::string> LineCore::EntrySlot(const std::string& watched, const std::string& port,
                                               bool present,
                                               const std::optional<std::string>& entry) {
    // A device that took no name, or was left out, maps to nothing when it goes.
    if (!present) {
        auto named = entrySlots_.find(watched);
        if (named == entrySlots_.end()) return std::nullopt;
        std::string name = named->second;
        entrySlots_.erase(named);
        return name;
    }
    if (!entry) return std::nullopt;
    for (const auto& [other, taken] : entrySlots_) {
        if (taken == *entry) {
            show_.notes.push_back(port + " is left out: slot " + *entry + " is " + other +
                                  " already");
            return std::nullopt;
        }
    }
    entrySlots_[watched] = *entry;
    return *entry;
}

}  // namespace station
