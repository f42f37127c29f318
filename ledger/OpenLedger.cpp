/*
 * Opens a ledger from its location text, and the parsed kind picks a SQLite file or a server. The
 * shorter overloads pass create as true and an unreachable flag nobody reads, so every call runs
 * through the four-argument one.
 */
#include "ledger/OpenLedger.h"

#include "ledger/LedgerLocation.h"
#include "ledger/OpenServerLedger.h"
#include "ledger/PrivateDatabaseFile.h"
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
            // Without create, a missing file is refused here, before SqliteLedger::Open could make
            // one.
            if (!create && !DatabaseFileExists(parsed->path)) {
                error = "no ledger at " + parsed->path + " (nothing is recorded there yet)";
                return nullptr;
            }
            return SqliteLedger::Open(parsed->path, create, error);
        }
        case LedgerLocation::Kind::Server:
            // Only this path can set unreachable, from the server's failure.
            return OpenServerLedger(parsed->uri, create, error, unreachable);
    }
    // Reached only for a kind value outside the enum's two.
    error = "unknown ledger kind";
    return nullptr;
}

}  // namespace ledger
