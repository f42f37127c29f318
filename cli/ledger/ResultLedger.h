// The ledger that write, default, restore and pair record their adapters in
// (--ledger).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "station/AdapterRecord.h"

namespace cli {

// Opened before any adapter is reached, so a ledger that cannot take the
// rows stops the run before anything is written.
class ResultLedger {
public:
    virtual ~ResultLedger() = default;
    // One row per adapter, each whole or absent. False with the reason;
    // note says what the user should know of rows that were kept (rows
    // that wait for the ledger's server).
    virtual bool Record(const std::vector<station::AdapterRecord>& records, std::string& error,
                        std::string& note) = 0;
};

// Nothing, with the reason in error, when the ledger cannot be opened.
std::unique_ptr<ResultLedger> OpenResultLedger(const std::string& location, std::string& error);

}  // namespace cli
