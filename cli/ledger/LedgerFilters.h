// The filters of `ledger list` as the user types them, in the form the
// ledger stores: no I/O here.
#pragma once

#include <optional>
#include <string>

namespace cli {

// "0002:5b:12a1b2" -> "0002:5B:12A1B2"; empty stays empty (no filter).
std::optional<std::string> NormalLedgerAddress(const std::string& text);

// UTC "2026-12-17", "2026-12-17T09:30", "2026-12-17 09:30:05" (a trailing
// Z allowed) -> "2026-12-17T09:30:05Z"; empty stays empty.
std::optional<std::string> NormalLedgerTime(const std::string& text);

}  // namespace cli
