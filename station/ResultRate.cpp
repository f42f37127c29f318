/*
 * Counts results within a sliding 15-minute window and turns that count into a rate per hour.
 */
#include "station/ResultRate.h"

#include <algorithm>

namespace station {

void ResultRate::Add(Clock::time_point when) {
    while (!recent_.empty() && when - recent_.front() > kWindow) recent_.pop_front();
    recent_.push_back(when);
}

std::optional<double> ResultRate::PerHour(Clock::time_point now) const {
    // Counted again against now, since PerHour may be asked long after the last Add pruned the
    // deque.
    const size_t count = static_cast<size_t>(
        std::count_if(recent_.begin(), recent_.end(),
                      [&](Clock::time_point when) { return now - when <= kWindow; }));
    if (count < kFewest) return std::nullopt;
    // The span is the time since start, capped at the window: 3 results 10 minutes after start
    // give 3 * 3600 / 600 = 18 an hour.
    const std::chrono::duration<double> span = std::min<Clock::duration>(
        now - start_, std::chrono::duration_cast<Clock::duration>(kWindow));
    if (span.count() <= 0) return std::nullopt;
    return static_cast<double>(count) * 3600.0 / span.count();
}

}  // namespace station
