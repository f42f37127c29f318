/*
 * Turns a TOML table of name = "selector" lines into the slot list, in the order the lines stand
 * in the file. toml++ parses the text; each top-level key is gathered with its line, its name and
 * its value, and the list is sorted back into file order. Each entry is then checked in turn: the
 * name's characters, that the value is a selector, and that no earlier slot took the same
 * selector. The first fault ends the parse with FILE:LINE: and the reason, and an empty table is
 * refused too.
 */
#include "station/SlotsFile.h"

#include <algorithm>

#include <toml++/toml.h>

namespace station {
namespace {

// True only when a known prefix is followed by at least one more character, so a bare "serial:" is
// refused because the size must exceed the prefix's.
bool IsSelector(const std::string& value) {
    for (const char* kind : {"location:", "serial:"}) {
        const std::string prefix(kind);
        if (value.size() > prefix.size() && value.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

// Shown on the board and used in file names: short and plain.
bool IsSlotName(const std::string& name) {
    // Any byte outside the listed set fails the name, including every non-ASCII byte; the unsigned
    // char parameter keeps bytes above 0x7F from comparing as negative.
    return !name.empty() && name.size() <= 32 &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
           });
}

}  // namespace

std::optional<std::vector<NamedSlot>> ParseSlotsFile(const std::string& text,
                                                     const std::string& fileName,
                                                     std::string& error) {
    toml::table table;
    try {
        table = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        // The line is where toml++ puts the start of the faulty source; a name given twice is a
        // TOML error, so it fails here.
        error = fileName + ":" + std::to_string(e.source().begin.line) + ": " +
                std::string(e.description());
        return std::nullopt;
    }
    struct Entry {
        size_t line;
        NamedSlot slot;
        bool isText;
    };
    std::vector<Entry> entries;
    for (auto&& [key, node] : table) {
        const std::optional<std::string> value = node.value<std::string>();
        // Each key keeps its own line, both for the sort below and for the messages. A value that
        // is not a string gives an empty selector with isText false, which the selector check
        // refuses.
        entries.push_back({static_cast<size_t>(key.source().begin.line),
                           {std::string(key.str()), value.value_or("")},
                           value.has_value() && node.is_string()});
    }
    // The table is ordered by name; the file's order is the board's.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.line < b.line; });
    std::vector<NamedSlot> slots;
    for (const Entry& entry : entries) {
        const std::string where = fileName + ":" + std::to_string(entry.line) + ": ";
        if (!IsSlotName(entry.slot.name)) {
            error = where + "a slot's name is letters, digits, '-', '_' and '.', at most 32";
            return std::nullopt;
        }
        if (!entry.isText || !IsSelector(entry.slot.selector)) {
            error = where + entry.slot.name +
                    " = \"location:...\" or \"serial:...\" (a hub's socket or an adapter)";
            return std::nullopt;
        }
        // Selectors are compared as exact strings, so "serial:a" and "serial:A" are two slots. For
        // b = "serial:X" after a = "serial:X", the message ends "serial:X is slot a already".
        for (const NamedSlot& before : slots) {
            if (before.selector == entry.slot.selector) {
                error = where + entry.slot.selector + " is slot " + before.name + " already";
                return std::nullopt;
            }
        }
        slots.push_back(entry.slot);
    }
    // A file holding only comments or blank lines parses to an empty table and ends up here.
    if (slots.empty()) {
        error = fileName + ": no slot (name = \"location:...\" or \"serial:...\")";
        return std::nullopt;
    }
    return slots;
}

}  // namespace station
