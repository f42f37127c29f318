#include "web/LedgerJson.h"

namespace web {

nlohmann::ordered_json LedgerRowsJson(const std::vector<ledger::Row>& rows) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ledger::Row& row : rows) {
        nlohmann::ordered_json item;
        item["id"] = row.id;
        item["time"] = row.time;
        item["station"] = row.station;
        item["slot"] = row.slot;
        item["address"] = row.address;
        item["firmware"] = row.firmware;
        item["command"] = row.command;
        item["seq"] = row.seq ? nlohmann::ordered_json(*row.seq) : nlohmann::ordered_json();
        item["name"] = row.name;
        item["unit"] = row.unit;
        item["operator"] = row.operatorName;
        item["result"] = ledger::OutcomeName(row.result);
        item["changes"] = row.changes;
        item["pinChanged"] = row.pinChanged;
        item["message"] = row.message;
        item["seconds"] = row.seconds;
        list.push_back(std::move(item));
    }
    return list;
}

}  // namespace web
