// The Avahi poll's steady timeout: fires once when due, never once stopped or set again for
// later. (That no step of the wall clock moves it comes from its clock, CLOCK_BOOTTIME; the
// machine's clock is not stepped in unit tests.)

#include "platform/avahi/SteadyTimeout.h"

#include "NamedCases.h"

#include <avahi-common/simple-watch.h>
#include <gtest/gtest.h>
#include <memory>

using corvane::SteadyTimeout;
using corvane::test::PrintTo;

namespace {

struct PollDeleter {
    void operator()(AvahiSimplePoll *p) const { avahi_simple_poll_free(p); }
};

class SteadyTimeoutTest : public ::testing::Test {
protected:
    SteadyTimeoutTest()
        : poll(avahi_simple_poll_new())
        , timeout(std::make_unique<SteadyTimeout>(
              avahi_simple_poll_get(poll.get()), [](void *count) { ++*static_cast<int *>(count); },
              &fired)) {}
    ~SteadyTimeoutTest() override { timeout.reset(); } // its watch goes before the poll

    // One turn of the poll, waiting at most `ms` for something to happen.
    void turn(int ms) { avahi_simple_poll_iterate(poll.get(), ms); }

    int fired = 0;
    std::unique_ptr<AvahiSimplePoll, PollDeleter> poll;
    std::unique_ptr<SteadyTimeout> timeout;
};

TEST_F(SteadyTimeoutTest, FiresOnceWhenDue) {
    ASSERT_TRUE(timeout->isValid());
    timeout->start(0);
    turn(10000); // returns as soon as it fired
    EXPECT_EQ(fired, 1);
    turn(0);
    EXPECT_EQ(fired, 1);
    timeout->start(1);
    turn(10000);
    EXPECT_EQ(fired, 2);
}

struct CancelCase {
    const char *name;
    int later; // set again for this many ms from now; negative: stopped
};

class SteadyTimeoutCancelTest : public SteadyTimeoutTest,
                                public ::testing::WithParamInterface<CancelCase> {};

TEST_P(SteadyTimeoutCancelTest, ADueTimeoutStoppedOrPostponedDoesNotFire) {
    timeout->start(0);
    // The poll sees it due ...
    ASSERT_EQ(avahi_simple_poll_prepare(poll.get(), 10000), 0);
    ASSERT_EQ(avahi_simple_poll_run(poll.get()), 0);
    // ... and before it runs it, it is stopped or set again.
    timeout->start(GetParam().later);
    ASSERT_EQ(avahi_simple_poll_dispatch(poll.get()), 0);
    for (int i = 0; i < 3; ++i)
        turn(0);
    EXPECT_EQ(fired, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, SteadyTimeoutCancelTest,
                         ::testing::Values(CancelCase{"Stopped", -1},
                                           CancelCase{"SetForAMinuteLater", 60000}),
                         corvane::test::CaseName());

} // namespace
