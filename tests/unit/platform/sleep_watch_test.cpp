/*
 * Feeds ordered pairs of clock readings to a fresh SleepWatch for each case and compares what
 * every single observe call returns. The watch carries state from one reading to the next, so the
 * order of the readings is part of a case.
 */
#include "platform/SleepWatch.h"

#include "NamedCases.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using corvane::SleepWatch;
using corvane::SteadyTime;
using corvane::test::CaseName;

namespace {

struct Reading {
    SteadyTime boot;
    SteadyTime awake;
    // Empty when the two clocks advanced alike since the reading before, or when there was none.
    std::optional<SteadyTime> slept;
};

struct SleepCase {
    std::string name;
    std::vector<Reading> readings;
};

class SleepWatchTest : public ::testing::TestWithParam<SleepCase> {};

TEST_P(SleepWatchTest, ASleepIsTheBootTimeClockRunningAheadOfTheMonotonicOne) {
    SleepWatch watch;
    for (const Reading &r : GetParam().readings)
        EXPECT_EQ(watch.observe(r.boot, r.awake), r.slept) << r.boot;
}

// Each gap is measured from the previous reading, not the first: in the jitter case boot gains
// 2000 and then 2001 over awake, and only the second is reported, as 2001 and not 4001.
INSTANTIATE_TEST_SUITE_P(
    Readings, SleepWatchTest,
    ::testing::Values(
        SleepCase{"the_first_reading_sets_the_mark", {{500000, 100, std::nullopt}}},
        SleepCase{"both_clocks_move_alike",
                  {{1000, 500, {}}, {21000, 20500, {}}, {90000, 89500, {}}}},
        // A process stopped for 200 s (SIGSTOP, a starved machine): both clocks moved on.
        SleepCase{"a_stopped_process_did_not_sleep", {{1000, 500, {}}, {201000, 200500, {}}}},
        SleepCase{"a_200_s_sleep", {{1000, 500, {}}, {221000, 20500, 200000}, {241000, 40500, {}}}},
        SleepCase{"jitter_within_the_tolerance",
                  {{1000, 500, {}}, {3000, 500, {}}, {5001, 500, 2001}}},
        SleepCase{"two_sleeps",
                  {{0, 0, {}}, {10000, 0, 10000}, {20000, 10000, {}}, {95000, 10000, 75000}}}),
    CaseName{});

} // namespace
