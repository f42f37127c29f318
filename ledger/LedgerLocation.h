// Where a ledger lives, as --ledger gives it: a file path for SQLite, or
// a PostgreSQL server's connection URI.
#pragma once

#include <optional>
#include <string>

#include "base/Environment.h"

namespace ledger {

struct LedgerLocation {
    enum class Kind { SqliteFile, Server };
    Kind kind = Kind::SqliteFile;
    std::string path;  // SqliteFile
    std::string uri;   // Server
};

// Nothing, with the reason in error, for a location no ledger can have.
std::optional<LedgerLocation> ParseLedgerLocation(const std::string& text, std::string& error);

// $XDG_STATE_HOME/kestrune/ledger.sqlite3 (an absolute XDG_STATE_HOME
// only), else $HOME/.local/state/kestrune/ledger.sqlite3; on Windows
// %LOCALAPPDATA%\Kestrune\ledger.sqlite3. Nothing when none is set.
std::optional<std::string> DefaultLedgerPath(const base::Environment& environment);

// Where a server's rows wait while it cannot take them: the state folder's
// ledger-spool.sqlite3.
std::optional<std::string> DefaultSpoolPath(const base::Environment& environment);

}  // namespace ledger
