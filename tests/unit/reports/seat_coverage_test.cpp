#include "reports/SeatCoverage.h"

#include "NamedCases.h"
#include "reports_fixtures.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace corvane;
using corvane::test::CaseName;

namespace {

struct SeatRun {
    Instant start;
    std::optional<Instant> stop; // open: still running
};

struct CoverageCase {
    std::string name;
    std::vector<SeatRun> runs; // in any order
    Instant from;
    Instant to;
    std::vector<double> atLeast; // seconds with at least 1, 2, … copies
    int seatsFor95;
    std::vector<Interval> leftOut = {}; // stretches nobody watched, on whole seconds
};

std::vector<EventPtr> eventsOf(const std::vector<SeatRun> &runs) {
    std::vector<EventPtr> events;
    for (const SeatRun &run : runs)
        events.push_back(fixtures::event(QStringLiteral("S"), QStringLiteral("u"),
                                         QStringLiteral("m"), run.start, run.stop));
    std::stable_sort(events.begin(), events.end(),
                     [](const EventPtr &a, const EventPtr &b) { return a->start() < b->start(); });
    return events;
}

bool inAny(const std::vector<Interval> &intervals, Instant at) {
    return std::any_of(intervals.begin(), intervals.end(),
                       [at](const Interval &i) { return i.first <= at && at < i.second; });
}

// Counted second by second, at the middle of each: the runs (on whole seconds) that cover it;
// the seconds left out are not counted at all.
std::vector<double> bruteForce(const std::vector<EventPtr> &events, Instant from, Instant to,
                               const std::vector<Interval> &leftOut = {}) {
    std::vector<double> atLeast;
    for (Instant second = from; second < to; ++second) {
        const Instant at = second + 0.5;
        if (inAny(leftOut, at))
            continue;
        int running = 0;
        for (const EventPtr &event : events)
            if (event->start() <= at && (!event->stop() || at < *event->stop()))
                ++running;
        if (atLeast.size() < static_cast<std::size_t>(running))
            atLeast.resize(static_cast<std::size_t>(running), 0);
        for (int n = 1; n <= running; ++n)
            atLeast[static_cast<std::size_t>(n - 1)] += 1;
    }
    return atLeast;
}

class SeatCoverageTest : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(SeatCoverageTest, IsExactToTheSecondAgainstACountOfEverySecond) {
    const CoverageCase &c = GetParam();
    const auto events = eventsOf(c.runs);
    const std::vector<CountStep> steps = countSteps(events);
    const SeatCoverage coverage = c.leftOut.empty() ? seatCoverage(steps, c.from, c.to)
                                                    : seatCoverage(steps, c.from, c.to, c.leftOut);
    EXPECT_EQ(coverage.atLeast, c.atLeast);
    EXPECT_EQ(coverage.atLeast, bruteForce(events, c.from, c.to, c.leftOut));
    double recorded = 0;
    for (Instant second = c.from; second < c.to; ++second)
        recorded += inAny(c.leftOut, second + 0.5) ? 0 : 1;
    EXPECT_EQ(coverage.seconds, recorded);
    EXPECT_EQ(coverage.seatsCovering(0.95), c.seatsFor95);
    for (int n = 1; n <= coverage.peak(); ++n)
        EXPECT_DOUBLE_EQ(coverage.shareAtLeast(n),
                         c.atLeast[static_cast<std::size_t>(n - 1)] / recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SeatCoverageTest,
    ::testing::Values(
        CoverageCase{"nothing_ran", {}, 0, 100, {}, 0},
        CoverageCase{"one_run_inside", {{10, 60}}, 0, 100, {50}, 1},
        CoverageCase{"clipped_to_the_stretch", {{-50, 30}, {80, 500}}, 0, 100, {50}, 1},
        CoverageCase{"overlapping_runs", {{0, 100}, {20, 60}, {40, 50}}, 0, 100, {100, 40, 10}, 3},
        // Two copies for 4 s of 100: 96% of the time one seat was enough.
        CoverageCase{
            "a_short_peak_is_covered_by_fewer_seats", {{0, 100}, {50, 54}}, 0, 100, {100, 4}, 1},
        CoverageCase{"a_peak_of_exactly_five_percent", {{0, 100}, {50, 55}}, 0, 100, {100, 5}, 1},
        CoverageCase{"a_peak_just_over_five_percent", {{0, 100}, {50, 56}}, 0, 100, {100, 6}, 2},
        // One stops at the instant the next starts: never two at once.
        CoverageCase{"equal_instants", {{0, 50}, {50, 100}}, 0, 100, {100}, 1},
        CoverageCase{"equal_starts", {{10, 20}, {10, 30}, {10, 20}}, 0, 40, {20, 10, 10}, 3},
        // Still running: counted up to the end of the stretch.
        CoverageCase{"open_runs", {{30, std::nullopt}, {60, std::nullopt}}, 0, 100, {70, 40}, 2},
        // A run whose wall clock stepped back is stored with its stop at its start: no time.
        CoverageCase{"a_run_of_no_length", {{40, 40}, {0, 100}}, 0, 100, {100}, 1},
        CoverageCase{"an_empty_stretch", {{0, 100}}, 50, 50, {}, 0},
        // Time nobody watched is left out of both the use and the stretch.
        CoverageCase{"unwatched_idle_time", {{0, 40}}, 0, 100, {40}, 1, {{50, 100}}},
        CoverageCase{
            "unwatched_inside_a_run", {{0, 100}, {20, 60}}, 0, 100, {80, 20}, 2, {{30, 50}}},
        // The second copy ran only while nobody watched (a run recorded by another monitor
        // of the account, say): no evidence of two at once.
        CoverageCase{
            "a_peak_only_in_unwatched_time", {{0, 100}, {40, 50}}, 0, 100, {90}, 1, {{40, 50}}},
        CoverageCase{"unwatched_reaching_past_the_stretch",
                     {{0, 100}, {10, 30}},
                     0,
                     100,
                     {70, 20},
                     2,
                     {{-50, 10}, {80, 150}}},
        CoverageCase{"unwatched_stretches_meeting",
                     {{0, 100}},
                     0,
                     100,
                     {60},
                     1,
                     {{10, 20}, {20, 30}, {70, 90}}},
        CoverageCase{"all_unwatched", {{0, 100}}, 0, 100, {}, 0, {{0, 100}}},
        CoverageCase{"open_runs_and_unwatched_at_the_end",
                     {{30, std::nullopt}, {60, std::nullopt}},
                     0,
                     100,
                     {50, 20},
                     2,
                     {{80, 100}}}),
    CaseName{});

// Many runs of one serial at seeded random whole seconds, open ones among them, many sharing
// instants: the same seconds as the count of every second.
TEST(SeatCoverage, ManyRunsAgreeWithACountOfEverySecond) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> instant(0, 600);
    std::uniform_int_distribution<int> length(0, 120);
    std::bernoulli_distribution open(0.05);
    for (int round = 0; round < 20; ++round) {
        std::vector<SeatRun> runs;
        for (int i = 0; i < 60; ++i) {
            const Instant start = instant(random);
            runs.push_back({start, open(random) ? std::nullopt
                                                : std::optional<Instant>(start + length(random))});
        }
        const auto events = eventsOf(runs);
        const Instant from = instant(random) / 2;
        const Instant to = from + 300;
        const SeatCoverage coverage = seatCoverage(countSteps(events), from, to);
        ASSERT_EQ(coverage.atLeast, bruteForce(events, from, to)) << "round " << round;
        // And without a few stretches nobody watched, some meeting, some reaching outside.
        std::vector<Interval> leftOut;
        Instant at = from - 20;
        while (at < to + 20) {
            const Instant start = at + instant(random) / 10;
            const Instant stop = start + instant(random) / 20;
            leftOut.emplace_back(start, stop);
            at = stop + (round % 3 == 0 ? 0 : 1 + instant(random) / 30);
        }
        const SeatCoverage watched = seatCoverage(countSteps(events), from, to, leftOut);
        ASSERT_EQ(watched.atLeast, bruteForce(events, from, to, leftOut)) << "round " << round;
    }
}

// The stretches with more copies running than seats: whole, merged across steps that stay
// above, clipped to the stretch asked for.
struct OverUseCase {
    std::string name;
    std::vector<SeatRun> runs;
    int seats;
    Instant from;
    Instant to;
    std::vector<Interval> over;
};

class OverUseTest : public ::testing::TestWithParam<OverUseCase> {};

TEST_P(OverUseTest, AreTheStretchesAboveTheSeats) {
    const OverUseCase &c = GetParam();
    const std::vector<CountStep> steps = countSteps(eventsOf(c.runs));
    EXPECT_EQ(overUseIntervals(steps, c.seats, c.from, c.to), c.over);
    double seconds = 0;
    for (const auto &[start, stop] : c.over)
        seconds += stop - start;
    EXPECT_EQ(overUseSeconds(steps, c.seats, c.from, c.to), seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, OverUseTest,
    ::testing::Values(
        OverUseCase{"none_ran", {}, 1, 0, 100, {}},
        OverUseCase{"never_above", {{0, 50}, {40, 60}}, 2, 0, 100, {}},
        OverUseCase{"one_stretch", {{0, 50}, {20, 60}}, 1, 0, 100, {{20, 50}}},
        // 3 then 2 copies over 1 seat: one stretch, not two.
        OverUseCase{
            "merged_across_a_step_above", {{0, 80}, {10, 40}, {20, 30}}, 1, 0, 100, {{10, 40}}},
        // One stops at the instant the next starts: never two at once.
        OverUseCase{"equal_instants_are_no_overlap", {{0, 50}, {50, 100}}, 1, 0, 100, {}},
        // Runs handing over at one instant keep it above without a gap.
        OverUseCase{
            "a_dip_that_lasts_no_time", {{0, 100}, {10, 50}, {50, 90}}, 1, 0, 100, {{10, 90}}},
        OverUseCase{
            "two_stretches", {{0, 100}, {10, 20}, {30, 45}}, 1, 0, 100, {{10, 20}, {30, 45}}},
        OverUseCase{"clipped_to_the_stretch", {{0, 100}, {10, 90}}, 1, 30, 60, {{30, 60}}},
        OverUseCase{"equal_starts", {{10, 20}, {10, 30}, {10, 20}}, 2, 0, 40, {{10, 20}}},
        OverUseCase{"open_runs_to_the_end",
                    {{30, std::nullopt}, {60, std::nullopt}},
                    1,
                    0,
                    100,
                    {{60, 100}}},
        OverUseCase{"an_instant_above_is_no_time", {{40, 40}, {0, 100}}, 1, 0, 100, {}}),
    CaseName{});

} // namespace
