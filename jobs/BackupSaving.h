// The old words of the keys a write changes, saved before the first write.
#pragma once

#include <string>
#include <vector>

#include "jobs/AdapterResult.h"
#include "keytext/KeyWords.h"

namespace jobs {

// The time now, UTC: "2026-12-16T21:30:00Z" and "20261216T213000Z".
struct UtcTime {
    std::string iso;
    std::string compact;
};
UtcTime UtcNow();

// Saves text as a new file in the backup directory, named after the
// adapter's address and the time. The path, or empty with error set.
std::string SaveBackup(const std::string& address, const UtcTime& time, const std::string& text,
                       std::string& error);

}  // namespace jobs
