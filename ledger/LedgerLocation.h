// Where a ledger lives, as --ledger gives it: a file path for SQLite. A
// database server's URI gets a kind of its own beside it.
#pragma once

#include <optional>
#include <string>

#include "jobs/BackupLocation.h"

namespace ledger {

struct LedgerLocation {
    enum class Kind { SqliteFile };
    Kind kind = Kind::SqliteFile;
    std::string path;  // SqliteFile
};

// Nothing, with the reason in error, for a location no ledger can have.
std::optional<LedgerLocation> ParseLedgerLocation(const std::string& text, std::string& error);

// $XDG_STATE_HOME/kestrune/ledger.sqlite3 (an absolute XDG_STATE_HOME
// only), else $HOME/.local/state/kestrune/ledger.sqlite3; nothing when
// neither is set.
std::optional<std::string> DefaultLedgerPath(const jobs::Environment& environment);

}  // namespace ledger
