#include "ledger/OpenLedger.h"

#include <sys/stat.h>

#include "ledger/LedgerLocation.h"
#include "ledger/SqliteLedger.h"

namespace ledger {

std::unique_ptr<Ledger> OpenLedger(const std::string& location, std::string& error) {
    return OpenLedger(location, true, error);
}

std::unique_ptr<Ledger> OpenLedger(const std::string& location, bool create, std::string& error) {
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
    }
    error = "unknown ledger kind";
    return nullptr;
}

}  // namespace ledger
