/*
 * Checks how much of a period was watched when several monitors' spans may overlap, and which gaps
 * remain. Each case runs both functions on the same spans and bounds, so the watched seconds and
 * the gaps must add up to the period.
 */
#include "reports/WatchedTime.h"

#include "NamedCases.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace corvane;
using corvane::test::CaseName;

namespace {

struct WatchedCase {
    std::string name;
    std::vector<Interval> spans; // of several monitors, in no order
    Instant from;
    Instant to;
    double watched;
    std::vector<Interval> unwatched;
};

class WatchedTimeTest : public ::testing::TestWithParam<WatchedCase> {};

TEST_P(WatchedTimeTest, TheAccountWatchedTheUnionOfItsMonitorsSpans) {
    const WatchedCase &c = GetParam();
    std::vector<WatchedSpan> spans;
    // Each span gets a fresh random id, so the expected figures cannot rest on two spans sharing
    // one.
    for (const auto &[start, stop] : c.spans)
        spans.push_back({QUuid::createUuid(), start, stop});
    EXPECT_DOUBLE_EQ(watchedSeconds(spans, c.from, c.to), c.watched);
    EXPECT_EQ(unwatchedIntervals(spans, c.from, c.to), c.unwatched);
}

// For two_monitors_overlapping, 10 to 40 and 30 to 70 join into 10 to 70. That is 60 seconds, not
// the 70 of both lengths added, and it leaves 0 to 10 and 70 to 100.
INSTANTIATE_TEST_SUITE_P(
    Periods, WatchedTimeTest,
    ::testing::Values(
        WatchedCase{"nobody_watched", {}, 0, 100, 0, {{0, 100}}},
        WatchedCase{"all_watched", {{-10, 200}}, 0, 100, 100, {}},
        WatchedCase{
            "two_monitors_overlapping", {{30, 70}, {10, 40}}, 0, 100, 60, {{0, 10}, {70, 100}}},
        WatchedCase{"one_inside_another", {{10, 90}, {20, 30}}, 0, 100, 80, {{0, 10}, {90, 100}}},
        WatchedCase{"touching_spans_leave_no_gap", {{0, 50}, {50, 100}}, 0, 100, 100, {}},
        WatchedCase{"a_gap_of_ten_minutes", {{0, 600}, {1200, 1800}}, 0, 1800, 1200, {{600, 1200}}},
        WatchedCase{"spans_outside_the_period_count_nothing",
                    {{-50, -10}, {100, 150}},
                    0,
                    100,
                    0,
                    {{0, 100}}},
        WatchedCase{"an_empty_span", {{40, 40}}, 0, 100, 0, {{0, 100}}}),
    CaseName{});

} // namespace
