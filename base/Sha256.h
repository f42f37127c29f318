// SHA-256 of a text, as the ledger records each profile's: lower-case hex.
#pragma once

#include <string>

namespace base {

std::string Sha256Hex(const std::string& data);

}  // namespace base
