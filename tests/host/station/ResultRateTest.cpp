// The rate the counters show, fed with made-up times.
#include <gtest/gtest.h>

#include "station/ResultRate.h"

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

TEST(ResultRateTest, NothingBeforeThreeResultsThenOverTheLastFifteenMinutes) {
    const station::ResultRate::Clock::time_point start{};
    station::ResultRate rate(start);
    rate.Add(start + seconds(5));
    // One result after five seconds is no rate of 720 an hour.
    EXPECT_FALSE(rate.PerHour(start + seconds(5)));
    rate.Add(start + seconds(10));
    EXPECT_FALSE(rate.PerHour(start + seconds(10)));
    rate.Add(start + minutes(5));
    // Since the start while the station is younger than the window.
    ASSERT_TRUE(rate.PerHour(start + minutes(10)));
    EXPECT_DOUBLE_EQ(*rate.PerHour(start + minutes(10)), 18.0);
    for (int i = 0; i < 3; ++i) rate.Add(start + minutes(20 + i));
    // Later, only the last 15 minutes count: the first three fell out.
    ASSERT_TRUE(rate.PerHour(start + minutes(30)));
    EXPECT_DOUBLE_EQ(*rate.PerHour(start + minutes(30)), 12.0);
    // An idle line falls back to no rate once too few results are recent.
    EXPECT_FALSE(rate.PerHour(start + minutes(36)));
}

}  // namespace
