/*
 * Builds the page's JSON array of ledger rows in their given order: each row's published JSON with
 * its "backup" member removed.
 */
#include "web/LedgerJson.h"

#include "station/LedgerRowJson.h"

namespace web {

nlohmann::ordered_json LedgerRowsJson(const std::vector<ledger::Row>& rows) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ledger::Row& row : rows) {
        nlohmann::ordered_json item = station::LedgerRowJson(row);
        item.erase("backup");
        list.push_back(std::move(item));
    }
    return list;
}

}  // namespace web
