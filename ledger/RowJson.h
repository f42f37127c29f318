// A ledger row as JSON, the form in which the spool keeps it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "ledger/Ledger.h"

namespace ledger {

nlohmann::json RowToJson(const Row& row);

// False when json is not a row this program wrote.
bool RowFromJson(const nlohmann::json& json, Row& row);

}  // namespace ledger
