// `ledger list`'s three forms of the rows: a table, JSON, CSV.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ledger/Ledger.h"

namespace cli {

// A header line, then a line a row: time, station, operator, slot, address,
// unit, name, seq, command, result, changed, message; anything unprintable
// escaped.
std::vector<std::string> LedgerTable(const std::vector<ledger::Row>& rows);

// An array of the rows' published objects (station::LedgerRowJson).
nlohmann::ordered_json LedgerJson(const std::vector<ledger::Row>& rows);

// The columns of --report first, then the ledger's own; a header line.
std::vector<std::string> LedgerCsv(const std::vector<ledger::Row>& rows);

}  // namespace cli
