// A ledger row as it is published: one object for `ledger list --json` and
// the page's rows alike. The spool keeps its own form (ledger/RowJson.h).
#pragma once

#include <nlohmann/json.hpp>

#include "ledger/Ledger.h"

namespace station {

// "schema", "id", "time", "station", "slot", "port", "usb-id", "usb-serial",
// "usb-location", "address", "firmware", "command", "profile",
// "profile-sha256", "seq", "name", "unit", "operator", "result", "changes",
// "pin-changed", "message", "backup", "seconds".
nlohmann::ordered_json LedgerRowJson(const ledger::Row& row);

}  // namespace station
