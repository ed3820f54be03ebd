#include "reports/SeatCoverage.h"

#include "NamedCases.h"
#include "reports_fixtures.h"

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

// Counted second by second, at the middle of each: the runs (on whole seconds) that cover it.
std::vector<double> bruteForce(const std::vector<EventPtr> &events, Instant from, Instant to) {
    std::vector<double> atLeast;
    for (Instant second = from; second < to; ++second) {
        const Instant at = second + 0.5;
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
    const SeatCoverage coverage = seatCoverage(countSteps(events), c.from, c.to);
    EXPECT_EQ(coverage.atLeast, c.atLeast);
    EXPECT_EQ(coverage.atLeast, bruteForce(events, c.from, c.to));
    EXPECT_EQ(coverage.seconds, c.to - c.from);
    EXPECT_EQ(coverage.seatsCovering(0.95), c.seatsFor95);
    for (int n = 1; n <= coverage.peak(); ++n)
        EXPECT_DOUBLE_EQ(coverage.shareAtLeast(n),
                         c.atLeast[static_cast<std::size_t>(n - 1)] / (c.to - c.from));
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
        CoverageCase{"an_empty_stretch", {{0, 100}}, 50, 50, {}, 0}),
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
    }
}

} // namespace
