#include "ledger/OpenServerLedger.h"

namespace ledger {

// No PostgreSQL client is built for Windows. Refused as wrong input, never
// as a server that did not answer: trying again cannot help.
std::unique_ptr<Ledger> OpenServerLedger(const std::string&, bool, std::string& error,
                                         bool& unreachable) {
    unreachable = false;
    error =
        "this Windows build of kestrune-cli has no PostgreSQL client: give a ledger file "
        "instead of a postgresql:// URI";
    return nullptr;
}

}  // namespace ledger
