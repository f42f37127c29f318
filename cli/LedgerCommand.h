// The ledger from the command line: `ledger list`, and --ledger for write,
// default and restore.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/console/Console.h"
#include "cli/ExitStatus.h"
#include "cli/GlobalOptions.h"
#include "station/AdapterRecord.h"

namespace cli {

struct LedgerRequest {
    std::string ledger;  // empty for the default place
    OutputOptions output;
    // list: address in upper case, since as YYYY-MM-DDTHH:MM:SSZ
    std::string ledgerAddress;
    std::string ledgerSince;
    std::string ledgerUnit;  // list: the unit's code as scanned, matched exactly
    bool csv = false;
    bool retryRefused = false;  // push: rows the server refused go again
};

// The rows on standard output as a table, --json or --csv.
ExitStatus RunLedgerList(const LedgerRequest& invocation, Console& console);

// Sends the rows that wait for a ledger server; says how many went and how
// many still wait.
ExitStatus RunLedgerPush(const LedgerRequest& invocation, Console& console);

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
