// The old words of the keys a write changes, saved before the first write.
#pragma once

#include <string>
#include <vector>

#include "base/UtcTime.h"
#include "keytext/KeyWords.h"

namespace jobs {

// Saves text as a new file in the backup directory, named after the
// adapter's address and the time. The path, or empty with error set.
std::string SaveBackup(const std::string& address, const base::UtcTime& time,
                       const std::string& text, std::string& error);

}  // namespace jobs
