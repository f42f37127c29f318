// The old words of the keys a write changes, saved before the first write.
#pragma once

#include <string>
#include <vector>

#include "base/UtcTime.h"
#include "keytext/KeyWords.h"

namespace jobs {

// The station's line still takes the time from here.
using base::UtcNow;

// Saves text as a new file in the backup directory, named after the
// adapter's address and the time. The path, or empty with error set.
std::string SaveBackup(const std::string& address, const base::UtcTime& time,
                       const std::string& text, std::string& error);

}  // namespace jobs
