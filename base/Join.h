// Words joined with a separator, as every list in a message, a table cell
// or a ledger column is written.
#pragma once

#include <string>
#include <vector>

namespace base {

inline std::string Join(const std::vector<std::string>& items, const std::string& separator) {
    std::string joined;
    for (const std::string& item : items) {
        if (!joined.empty()) joined += separator;
        joined += item;
    }
    return joined;
}

}  // namespace base
