// The record as the ledger stores it: the one mapping the station and the
// command line both use.
#pragma once

#include <string>

#include "ledger/Ledger.h"
#include "station/AdapterRecord.h"

namespace station {

// station: --station, or the host name.
ledger::Row LedgerRow(const AdapterRecord& record, const std::string& station);

}  // namespace station
