/*
 * Converts epoch seconds to broken-down UTC with the platform's reentrant call, and formats the
 * result with strftime as ISO, compact and date-only text. UtcNow passes the current time through
 * UtcAt.
 */
#include "base/UtcTime.h"

#include <ctime>

namespace base {
namespace {

std::tm Utc(int64_t secondsSinceEpoch) {
    const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    return utc;
}

std::string Format(const std::tm& utc, const char* format) {
    // 32 bytes fit each of the three formats used here. The longest, the ISO form, is 20
    // characters for a four-digit year.
    char text[32];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

}  // namespace

UtcTime UtcAt(int64_t secondsSinceEpoch) {
    const std::tm utc = Utc(secondsSinceEpoch);
    return {Format(utc, "%Y-%m-%dT%H:%M:%SZ"), Format(utc, "%Y%m%dT%H%M%SZ")};
}

UtcTime UtcNow() {
    return UtcAt(SecondsSinceEpoch());
}

int64_t SecondsSinceEpoch() {
    return static_cast<int64_t>(std::time(nullptr));
}

std::string UtcDate(int64_t secondsSinceEpoch) {
    return Format(Utc(secondsSinceEpoch), "%Y-%m-%d");
}

}  // namespace base
