// Adapters an hour, as the counters show it: over the last 15 minutes (or
// since the start, in the station's first 15), and only once three results
// are in, since a rate over one or two results says nothing.
#pragma once

#include <stddef.h>

#include <chrono>
#include <deque>
#include <optional>

namespace station {

class ResultRate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes kWindow{15};
    static constexpr size_t kFewest = 3;

    explicit ResultRate(Clock::time_point start) : start_(start) {}
    void Add(Clock::time_point when);
    // Nothing until kFewest results are in within the window.
    std::optional<double> PerHour(Clock::time_point now) const;

private:
    Clock::time_point start_;
    std::deque<Clock::time_point> recent_;  // within the window, oldest first
};

}  // namespace station
