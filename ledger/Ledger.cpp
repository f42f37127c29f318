/*
 * The default UnitHolder for any Ledger, built on List filtered by the unit's code.
 */
#include "ledger/Ledger.h"

namespace ledger {

bool Ledger::UnitHolder(const std::string& unit, std::optional<std::string>& address,
                        std::string& error) {
    address.reset();
    if (unit.empty()) return true;
    Filter filter;
    filter.unit = unit;
    std::vector<Row> rows;
    if (!List(filter, rows, error)) return false;
    // List returns rows oldest first, so the reverse walk meets the newest holder first.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (HoldsUnit(*row)) {
            address = row->address;
            break;
        }
    }
    return true;
}

}  // namespace ledger
