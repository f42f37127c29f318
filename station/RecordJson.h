// The record as the station's JSON Lines and the page show it.
#pragma once

#include <nlohmann/json.hpp>

#include "station/AdapterRecord.h"

namespace station {

// "result", "port", "address", "name", "seq", "changes", "pin-changed",
// "message", "backup", "label", ["label-message"], "seconds", "unit",
// "operator", ["hook-message"], ["ledger-waiting"], ["ledger-refused"].
nlohmann::ordered_json RecordJson(const AdapterRecord& record);

}  // namespace station
