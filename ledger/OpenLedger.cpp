#include "ledger/OpenLedger.h"

#include <sys/stat.h>

#include "ledger/LedgerLocation.h"
#include "ledger/PostgresLedger.h"
#include "ledger/SqliteLedger.h"

namespace ledger {

std::unique_ptr<Ledger> OpenLedger(const std::string& location, std::string& error) {
    return OpenLedger(location, true, error);
}

std::unique_ptr<Ledger> OpenLedger(const std::string& location, bool create, std::string& error) {
    bool unreachable = false;
    return OpenLedger(location, create, error, unreachable);
}

std::unique_ptr<Ledger> OpenLedger(const std::string& location, bool create, std::string& error,
                                   bool& unreachable) {
    unreachable = false;
    std::optional<LedgerLocation> parsed = ParseLedgerLocation(location, error);
    if (!parsed) return nullptr;
    switch (parsed->kind) {
        case LedgerLocation::Kind::SqliteFile: {
            struct stat info;
            if (!create && ::stat(parsed->path.c_str(), &info) != 0) {
                error = "no ledger at " + parsed->path + " (nothing is recorded there yet)";
                return nullptr;
            }
            return SqliteLedger::Open(parsed->path, create, error);
        }
        case LedgerLocation::Kind::Server: {
            const std::optional<std::string> spool = DefaultSpoolPath(base::ProcessEnvironment());
            if (!spool) {
                error =
                    "no state folder for the ledger's spool: neither XDG_STATE_HOME nor HOME "
                    "is set";
                return nullptr;
            }
            ServerFailure failure;
            std::unique_ptr<Ledger> server =
                PostgresLedger::Open(parsed->uri, *spool, create, failure);
            if (!server) {
                error = failure.message;
                unreachable = failure.unreachable;
            }
            return server;
        }
    }
    error = "unknown ledger kind";
    return nullptr;
}

}  // namespace ledger
