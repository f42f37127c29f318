// A ledger location that names a database server, and what may be shown
// of it: the password never leaves the connection.
#pragma once

#include <string>

namespace ledger {

// postgresql:// or postgres://, as libpq takes them.
bool IsServerUri(const std::string& location);

struct ServerTarget {
    bool valid = false;
    bool hasPassword = false;
    std::string reason;  // why it is not valid: libpq's words
    std::string shown;   // user@host:port/database, no password
};

// Parses the URI the way libpq will; a password in it is noted, never kept.
ServerTarget ParseServerUri(const std::string& uri);

// text with every occurrence of secret replaced; for the texts of libpq,
// which can echo what the connection was given.
std::string Scrubbed(std::string text, const std::string& secret);

}  // namespace ledger
