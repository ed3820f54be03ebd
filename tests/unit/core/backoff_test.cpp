/*
 * Checks how long to wait after repeated failures, from two sides. A table of cases asks
 * delayAfter for the wait at a given count, while the later tests let failed() and succeeded()
 * keep the count in the object. The nth wait is the first one doubled n - 1 times and cut at the
 * longest, so {3ms, 10ms} gives 3, 6 and then 10, not 12.
 */
#include "core/Backoff.h"

#include "NamedCases.h"

#include <chrono>
#include <gtest/gtest.h>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

using corvane::test::CaseName;
using corvane::test::PrintTo;

struct DelayCase {
    const char *name;
    Backoff backoff;
    int failures;
    std::chrono::milliseconds delay;
};

class BackoffDelay : public ::testing::TestWithParam<DelayCase> {};

// A million failures must still give the longest wait, or zero when the first is zero, so the
// doubling may not run on until it overflows.
TEST_P(BackoffDelay, DoublesFromTheFirstWaitUpToTheLongest) {
    const auto &c = GetParam();
    EXPECT_EQ(c.backoff.delayAfter(c.failures), c.delay);
}

// The default is the save retry's and the mirror's: 1 s, doubling, at most a minute.
INSTANTIATE_TEST_SUITE_P(
    Schedules, BackoffDelay,
    ::testing::Values(DelayCase{"NoFailureNoWait", {}, 0, 0ms},
                      DelayCase{"DefaultFirst", {}, 1, 1s}, DelayCase{"DefaultSecond", {}, 2, 2s},
                      DelayCase{"DefaultSixth", {}, 6, 32s},
                      DelayCase{"DefaultCappedAtAMinute", {}, 7, 60s},
                      DelayCase{"DefaultLongOutage", {}, 1'000'000, 60s},
                      DelayCase{"ShortFirst", {1ms, 8ms}, 1, 1ms},
                      DelayCase{"ShortFourth", {1ms, 8ms}, 4, 8ms},
                      DelayCase{"ShortFifth", {1ms, 8ms}, 5, 8ms},
                      DelayCase{"LongestNotAPowerOfTwoAway", {3ms, 10ms}, 3, 10ms},
                      DelayCase{"FirstAboveLongest", {5ms, 2ms}, 1, 2ms},
                      DelayCase{"EqualFirstAndLongest", {1h, 1h}, 9, 1h},
                      DelayCase{"ZeroFirst", {0ms, 8ms}, 1'000'000, 0ms}),
    CaseName());

TEST(Backoff, CountsFailuresUntilAnAttemptSucceeds) {
    Backoff backoff(1ms, 8ms);
    std::vector<std::chrono::milliseconds> delays;
    for (int i = 0; i < 6; ++i)
        delays.push_back(backoff.failed());
    // failed() counts first and then answers for the new count, so the first call gives 1ms and
    // not the zero of no failures.
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{1ms, 2ms, 4ms, 8ms, 8ms, 8ms}));
    EXPECT_EQ(backoff.failures(), 6);

    backoff.succeeded();
    EXPECT_EQ(backoff.failures(), 0);
    EXPECT_EQ(backoff.failed(), 1ms);
}

TEST(Backoff, CopiesKeepTheirOwnCount) {
    Backoff original(1ms, 8ms);
    original.failed();
    // The copy takes over the count of one, so its next failure is its second.
    Backoff copy = original;
    EXPECT_EQ(copy.failed(), 2ms);
    EXPECT_EQ(original.failures(), 1);
}

} // namespace
