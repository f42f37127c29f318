// The profile's text as the ledger identifies it (its SHA-256 goes in
// every row): every --from file, in order.
#pragma once

#include <string>
#include <vector>

namespace cli {

// False with the reason when a file cannot be read.
bool ProfileText(const std::vector<std::string>& files, std::string& text, std::string& error);

// The SHA-256 of that text; empty without files. Read again after a run
// that read them moments ago: a file gone since leaves the digest empty
// rather than the record unstored.
std::string ProfileDigest(const std::vector<std::string>& files);

}  // namespace cli
