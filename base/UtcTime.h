// Times as every record, file name and label writes them: UTC.
#pragma once

#include <stdint.h>

#include <string>

namespace base {

// "2026-12-16T21:30:00Z" and "20261216T213000Z".
struct UtcTime {
    std::string iso;
    std::string compact;
};
UtcTime UtcAt(int64_t secondsSinceEpoch);
UtcTime UtcNow();
int64_t SecondsSinceEpoch();

// "2026-12-17" for a time.
std::string UtcDate(int64_t secondsSinceEpoch);

}  // namespace base
