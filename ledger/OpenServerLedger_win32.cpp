#include "ledger/OpenServerLedger.h"

#include "ledger/LedgerLocation.h"
#include "ledger/PostgresLedger.h"

namespace ledger {

// As on Linux; the spool lives in %LOCALAPPDATA%\Kestrune, and libpq reads
// its passwords from %APPDATA%\postgresql\pgpass.conf or PGPASSWORD.
std::unique_ptr<Ledger> OpenServerLedger(const std::string& uri, bool create, std::string& error,
                                         bool& unreachable) {
    const std::optional<std::string> spool = DefaultSpoolPath(base::ProcessEnvironment());
    if (!spool) {
        error = "no state folder for the ledger's spool: LOCALAPPDATA is not set";
        return nullptr;
    }
    ServerFailure failure;
    std::unique_ptr<Ledger> server = PostgresLedger::Open(uri, *spool, create, failure);
    if (!server) {
        error = failure.message;
        unreachable = failure.unreachable;
    }
    return server;
}

}  // namespace ledger
