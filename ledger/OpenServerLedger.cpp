/*
 * Opens a PostgreSQL ledger whose rows wait in a spool file in the state folder while the server
 * cannot take them. Without a state folder, no ledger is opened. On failure, the message and the
 * unreachable flag go back to the caller.
 */
#include "ledger/OpenServerLedger.h"

#include "ledger/LedgerLocation.h"
#include "ledger/PostgresLedger.h"

namespace ledger {
namespace {

// The spool lives in the state folder; libpq finds the password itself.
#ifdef _WIN32
constexpr const char* kNoStateFolder = "LOCALAPPDATA is not set";
#else
constexpr const char* kNoStateFolder = "neither XDG_STATE_HOME nor HOME is set";
#endif

}  // namespace

std::unique_ptr<Ledger> OpenServerLedger(const std::string& uri, bool create, std::string& error,
                                         bool& unreachable) {
    const std::optional<std::string> spool = DefaultSpoolPath(base::ProcessEnvironment());
    if (!spool) {
        error = std::string("no state folder for the ledger's spool: ") + kNoStateFolder;
        return nullptr;
    }
    ServerFailure failure;
    // create is passed as allowOffline, so an unreachable server still yields a ledger when
    // creating.
    std::unique_ptr<Ledger> server = PostgresLedger::Open(uri, *spool, create, failure);
    if (!server) {
        error = failure.message;
        unreachable = failure.unreachable;
    }
    return server;
}

}  // namespace ledger
