// A refresh asked for many times before the event loop turns runs once, then; flushing runs
// it at once and not again; a run asked for during a run comes at the next turn.
#include "ui/CoalescedRefresh.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

using namespace corvane;

namespace {

// One sequence of calls and the run counts expected before and after the event loop has turned.
struct CoalescingCase {
    const char *name;
    // What the caller does before the event loop turns.
    std::function<void(CoalescedRefresh &)> before;
    // Above zero just where the sequence flushes a pending request, since flushing does not wait
    // for the loop.
    int runsBeforeTheTurn;
    int runsAfterTheTurn; // in all, once the event loop has turned

    // GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
    // instead of the raw bytes of the struct.
    friend void PrintTo(const CoalescingCase &c, std::ostream *os) { *os << c.name; }
};

class CoalescedRefreshCases : public ::testing::TestWithParam<CoalescingCase> {};

TEST_P(CoalescedRefreshCases, RunsOnceForWhatWasAskedBeforeTheEventLoopTurns) {
    QObject owner;
    int runs = 0;
    auto *refresh = new CoalescedRefresh([&runs] { ++runs; }, &owner);
    GetParam().before(*refresh);
    EXPECT_EQ(runs, GetParam().runsBeforeTheTurn);
    // Two turns, so that a surplus run left for the second one would be counted too.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, GetParam().runsAfterTheTurn);
    EXPECT_FALSE(refresh->isPending());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoalescedRefreshCases,
    ::testing::Values(CoalescingCase{"NothingAsked", [](CoalescedRefresh &) {}, 0, 0},
                      CoalescingCase{"AskedOnce", [](CoalescedRefresh &r) { r.schedule(); }, 0, 1},
                      CoalescingCase{"AskedAThousandTimes",
                                     [](CoalescedRefresh &r) {
                                         for (int i = 0; i < 1000; ++i)
                                             r.schedule();
                                     },
                                     0, 1},
                      CoalescingCase{"FlushedRunsAtOnceAndNotAgain",
                                     [](CoalescedRefresh &r) {
                                         r.schedule();
                                         r.schedule();
                                         r.flush();
                                     },
                                     1, 1},
                      CoalescingCase{"FlushedWithNothingAskedDoesNothing",
                                     [](CoalescedRefresh &r) { r.flush(); }, 0, 0},
                      CoalescingCase{"AskedAgainAfterAFlush",
                                     [](CoalescedRefresh &r) {
                                         // The flush uses up the first request and runs at once,
                                         // giving 1. The next request is a new one and runs at the
                                         // turn, giving 2.
                                         r.schedule();
                                         r.flush();
                                         r.schedule();
                                     },
                                     1, 2},
                      CoalescingCase{"Cancelled",
                                     [](CoalescedRefresh &r) {
                                         // The request is withdrawn before the loop turns, so it
                                         // must neither run nor stay pending.
                                         r.schedule();
                                         r.cancel();
                                     },
                                     0, 0}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(CoalescedRefresh, ARunAskedForDuringARunComesAtTheNextTurn) {
    QObject owner;
    int runs = 0;
    // Declared before the object is made because the callback captures the variable by reference
    // and reads it when it runs, after the assignment below.
    CoalescedRefresh *refresh = nullptr;
    refresh = new CoalescedRefresh(
        [&] {
            // Asks again during the first run alone; without this condition each run would order
            // the next and the counts would never settle.
            if (++runs == 1)
                refresh->schedule();
        },
        &owner);
    refresh->schedule();
    QCoreApplication::processEvents();
    // The second request must not run within the turn that made it. It stays pending until the
    // next call, which brings the count to 2.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(refresh->isPending());
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 2);
}

TEST(CoalescedRefresh, NothingRunsOnceItsOwnerIsGone) {
    int runs = 0;
    {
        // The inner scope destroys the owner while a request is still pending. The counter lives
        // outside it, so it can still be read after the loop has turned.
        QObject owner;
        (new CoalescedRefresh([&runs] { ++runs; }, &owner))->schedule();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
}

} // namespace
