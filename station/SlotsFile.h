// --slots FILE: short slot names for ports picked by what stays with a
// hub's socket or an adapter, whatever name the system gives the port:
//     left  = "location:1-1.2"
//     right = "serial:A10KXY"
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace station {

struct NamedSlot {
    std::string name;      // the slot's short name
    std::string selector;  // "location:..." or "serial:...", as -p takes it
};

// The slots in the file's order. Nothing, with FILE:LINE: and the reason,
// for a file that is not such a table (a value that is no selector, a
// name or selector given twice, no slot at all).
std::optional<std::vector<NamedSlot>> ParseSlotsFile(const std::string& text,
                                                     const std::string& fileName,
                                                     std::string& error);

}  // namespace station
