#include "ledger/LedgerLocation.h"

namespace ledger {

std::optional<LedgerLocation> ParseLedgerLocation(const std::string& text, std::string& error) {
    if (text.empty()) {
        error = "the ledger's location is empty";
        return std::nullopt;
    }
    // A URI names a server, and none is known yet: never a file of that name.
    const size_t scheme = text.find("://");
    if (scheme != std::string::npos && text.find('/') > scheme) {
        error = "ledger " + text + ": no ledger of the kind " + text.substr(0, scheme) +
                " is known; give a file path";
        return std::nullopt;
    }
    LedgerLocation location;
    location.kind = LedgerLocation::Kind::SqliteFile;
    location.path = text;
    return location;
}

std::optional<std::string> DefaultLedgerPath(const jobs::Environment& environment) {
    std::optional<std::string> state = jobs::StateDirectory(environment, false);
    if (!state) return std::nullopt;
    return *state + "/ledger.sqlite3";
}

}  // namespace ledger
