// Ledger rows as the page shows them: the published view of each row
// (station::LedgerRowJson). A row holds no PIN; the backup's path stays out
// too, as the page has no use for it.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "ledger/Ledger.h"

namespace web {

nlohmann::ordered_json LedgerRowsJson(const std::vector<ledger::Row>& rows);

}  // namespace web
