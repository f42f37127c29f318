#include "ledger/LedgerLocation.h"

#include "ledger/ServerUri.h"

namespace ledger {

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
constexpr char kSeparator = '\\';
#else
constexpr bool kWindows = false;
constexpr char kSeparator = '/';
#endif

}  // namespace

bool IsServerUri(const std::string& location) {
    // rfind from position 0 tests only for a prefix.
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::optional<LedgerLocation> ParseLedgerLocation(const std::string& text, std::string& error) {
    if (text.empty()) {
        error = "the ledger's location is empty";
        return std::nullopt;
    }
    if (IsServerUri(text)) {
        LedgerLocation location;
        location.kind = LedgerLocation::Kind::Server;
        location.uri = text;
        return location;
    }
    // Another URI names a server of a kind not known: never a file of that name.
    const size_t scheme = text.find("://");
    if (scheme != std::string::npos && text.find('/') > scheme) {
        // Only the scheme: the rest may hold a password.
        error = "ledger: no ledger of the kind " + text.substr(0, scheme) +
                ":// is known; give a file path or a postgresql:// URI";
        return std::nullopt;
    }
    LedgerLocation location;
    location.kind = LedgerLocation::Kind::SqliteFile;
    location.path = text;
    return location;
}

std::optional<std::string> DefaultLedgerPath(const base::Environment& environment) {
    // kWindows picks the platform's rule for the folder; when the environment gives none, there is
    // no default.
    std::optional<std::string> state = base::StateDirectory(environment, kWindows);
    if (!state) return std::nullopt;
    return *state + kSeparator + "ledger.sqlite3";
}

std::optional<std::string> DefaultSpoolPath(const base::Environment& environment) {
    std::optional<std::string> state = base::StateDirectory(environment, kWindows);
    if (!state) return std::nullopt;
    return *state + kSeparator + "ledger-spool.sqlite3";
}

}  // namespace ledger
