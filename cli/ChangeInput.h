// The settings a write asks for, from its arguments, its --from files and
// (for pin=-) one line of standard input, all checked before anything is
// sent.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "settings/SettingChanges.h"

namespace cli {

// False with a message naming the setting or FILE:LINE. profileSha256:
// the SHA-256 of the --from files' bytes that were parsed, in order (the
// ledger's identity of the profile); empty without files.
bool CollectChanges(const std::vector<std::string>& assignments,
                    const std::vector<std::string>& fromFiles, std::istream& pinInput,
                    settings::SettingChanges& changes, std::string& profileSha256,
                    std::string& error);

}  // namespace cli
