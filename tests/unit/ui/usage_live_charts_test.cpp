// The Usage tab's charts kept from one computation to the next: after any sequence of changes
// of the store, the clock and the unit they are exactly the charts computed afresh, and a
// change of one serial leaves the other charts' series untouched.
#include "events_fixtures.h"
#include "ui/usage/LiveUsageCharts.h"
#include "ui/usage/UsageCharts.h"

#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::tabs_test;

namespace {

// An Instant counts seconds, so offsets are plain sums. A day here is always 86400 seconds, even
// where New York's clocks change and a calendar day has 23 or 25 hours.
constexpr double kHour = 3600;
constexpr double kDay = 86400;

// Every chart as text, times counted from `origin`, for a readable difference.
std::string describe(const UsageChartSet &set, Instant origin) {
    // The stream prints six significant digits by default. The fixture's now, about 1740942300,
    // would print as 1.74094e+09 and so would its neighbours; counted from the origin, an hour
    // earlier reads -3600.
    std::ostringstream text;
    text << rawValue(set.unit).toStdString() << " [" << set.domain.lowerBound - origin << ", "
         << set.domain.upperBound - origin << "]\n";
    for (const ChartSeries &chart : set.charts) {
        text << chart.serial.toStdString() << " peak " << chart.peak << ":";
        for (const ChartStep &step : chart.steps)
            text << " (" << step.time - origin << ", " << step.count << ")";
        text << "\n";
    }
    return text.str();
}

// The steps of the sequences below change what the fixture holds, so it is open to them.
class LiveUsageChartsTest : public StoreFixture {
public:
    using StoreFixture::record;
    using StoreFixture::store;

    // Six runs over four serials, stored before any test body runs. The member initialisers, live
    // among them, have already run by then.
    LiveUsageChartsTest() {
        // Serials in code-point order A10 < A9 < B < É1, open runs in A10, A9 and É1.
        record("A9", "Lab", "bob", start - 5 * kHour, start - 4 * kHour);
        // The handle is kept so that a later step can stop this very run, or send a record with
        // its id.
        a9Open = record("A9", "Lab", "ann", start - 3 * kHour);
        // These two A10 runs overlap from 60 seconds after the first start until that run stops an
        // hour in, so A10 peaks at 2 while one run is open at the end.
        record("A10", "Studio", "ann", start - 2 * kDay, start - 2 * kDay + kHour);
        record("A10", "Studio", "bob", start - 2 * kDay + 60);
        record("B", "Office", "cy", start - 6 * kHour, start - kHour);
        composedOpen = record("\u00c91", "Lab", "dee", start - kHour);
    }

    // A record of the shared history, of one of a few serials.
    MirrorEvent remote(int i, Instant at, std::optional<Instant> stop) const {
        // A fresh id makes each record a run of its own. The serials are "0" to "6", none of them
        // used by the constructor, so i = 9 goes to "2".
        return {QUuid::createUuid(), QString::number(i % 7), u8("Lab"), u8("ann"), at, stop, {}};
    }

    // Uses whatever unit and now the steps have left in the fixture, and the same live object each
    // time, which is what lets one computation build on the last.
    std::shared_ptr<const UsageChartSet> computeLive() { return live.charts(unit, now); }

    // Call it once per step: it computes the live charts itself, so another call in between would
    // split the changes under test over two computations.
    void expectAsComputedAfresh(const std::string &step) {
        const std::shared_ptr<const UsageChartSet> kept = computeLive();
        const UsageChartSet afresh = usage::chartSet(store->events(), unit, now);
        // The text comes first to show where two sets differ. It rounds large times to six digits,
        // so the comparison of the sets themselves has to follow.
        EXPECT_EQ(describe(*kept, start), describe(afresh, start)) << "after " << step;
        EXPECT_TRUE(*kept == afresh) << "after " << step;
    }

    // The order of these members matters: now is initialised from start. Live comes last and
    // refers to the store of the base class, so it is built after the store and destroyed before
    // it.
    const Instant start = newYork(2025, 3, 2, 14, 5);
    Instant now = start;
    UsageTimeUnit unit = UsageTimeUnit::weeks;
    EventPtr a9Open;
    EventPtr composedOpen;
    LiveUsageCharts live{*store};
};

// One entry may change the store, the clock and the unit together; all of it then reaches the live
// charts in a single computation. The text names the step in a failure.
struct Step {
    const char *what;
    std::function<void(LiveUsageChartsTest &)> change;
};

struct LiveCase {
    const char *name;
    std::vector<Step> steps;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const LiveCase &c, std::ostream *os) { *os << c.name; }
};

class LiveUsageChartsSequences : public LiveUsageChartsTest,
                                 public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveUsageChartsSequences, AreExactlyTheChartsComputedAfreshAfterEveryStep) {
    // Without a computation before the first step there would be nothing kept, and that step would
    // only test charts built from nothing.
    expectAsComputedAfresh("the first computation");
    for (const Step &step : GetParam().steps) {
        // Steps add up on one fixture: each starts from the store, clock and unit the previous one
        // left.
        step.change(*this);
        expectAsComputedAfresh(step.what);
    }
}

// Each case gets a new fixture. In the first, events().back() is the run just recorded, because
// its start, 600 seconds back, is later than any the constructor stored; the latest of those is
// 3600 back.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveUsageChartsSequences,
    ::testing::Values(
        LiveCase{"ARunStartsAndStops",
                 {{"a run of A10 starts",
                   [](auto &fx) { fx.record("A10", "Lab", "eve", fx.start - 600); }},
                  {"it stops", [](auto &fx) { fx.store->setStop(fx.store->events().back(), fx.start); }},
                  {"a run of B starts before B's others",
                   [](auto &fx) { fx.record("B", "Lab", "eve", fx.start - 7 * kHour); }}}},
        LiveCase{"ANewSerialTakesItsPlace",
                 {{"A5 between A10 and A9",
                   [](auto &fx) { fx.record("A5", "Lab", "eve", fx.start - 600, fx.start - 60); }},
                  {"0 first, open", [](auto &fx) { fx.record("0", "Lab", "eve", fx.start - 60); }}}},
        LiveCase{"AnEarlierStartWidensEveryDomain",
                 {{"B starts 400 days back",
                   [](auto &fx) {
                       // The first start so far was two days back. The domain belongs to the whole
                       // set, so a run of B alone changes what is computed for the serials that
                       // did not change.
                       fx.record("B", "Lab", "eve", fx.start - 400 * kDay, fx.start - 399 * kDay);
                   }}}},
        LiveCase{"TheClockMovesOn",
                 {{"an hour passes", [](auto &fx) { fx.now += kHour; }},
                  {"a day passes and B changes",
                   [](auto &fx) {
                       // The clock moves before the run is recorded, since the run is placed by
                       // it: now is start + 90000, and B runs from start + 89400 to start + 89940.
                       fx.now += kDay;
                       fx.record("B", "Lab", "eve", fx.now - 600, fx.now - 60);
                   }},
                  {"the domain's default reach passes the first start",
                   [](auto &fx) { fx.now += 100 * kDay; }}}},
        LiveCase{"TheLastOpenRunsStop",
                 {{"A9's open run stops",
                   [](auto &fx) { fx.store->setStop(fx.a9Open, fx.start - 60); }},
                  {"the clock moves and É1's run stops",
                   [](auto &fx) {
                       // The stop falls at start + 3540, after the old now and before the new one.
                       // Only A10 still has an open run to follow the clock.
                       fx.now += kHour;
                       fx.store->setStop(fx.composedOpen, fx.now - 60);
                   }}}},
        LiveCase{"AnotherSpellingOfASerialIsAChartOfItsOwn",
                 {{"decomposed É1 starts",
                   [](auto &fx) { fx.record("E\u03011", "Lab", "eve", fx.start - 120); }},
                  {"composed É1 stops",
                   [](auto &fx) { fx.store->setStop(fx.composedOpen, fx.start - 30); }},
                  {"decomposed É1 again",
                   [](auto &fx) { fx.record("E\u03011", "Studio", "eve", fx.start - 20, fx.start); }}}},
        LiveCase{"ManyChangesBeforeOneComputation",
                 {{"300 runs over 30 serials, every third stopped",
                   [](auto &fx) {
                       // Ten runs per serial, starting a second apart. As 30 is a multiple of 3,
                       // the stopped runs are all those of serials 0, 3, up to 27, while the other
                       // twenty serials keep ten open runs each.
                       for (int i = 0; i < 300; ++i) {
                           const QByteArray serial = QByteArray::number(i % 30);
                           const EventPtr event =
                               fx.record(serial.constData(), "Lab", "eve", fx.start - 3 * kDay + i);
                           if (i % 3 == 0)
                               fx.store->setStop(event, fx.start - kDay + i);
                       }
                       fx.now += 60;
                   }}}},
        LiveCase{"EmptiedAndFilledAgain",
                 {{"emptied", [](auto &fx) { fx.store->deleteAll(); }},
                  {"C starts", [](auto &fx) { fx.record("C", "Lab", "eve", fx.start - 60); }},
                  {"emptied and A9 starts before one computation",
                   [](auto &fx) {
                       // Only C has a chart at this point, so one computation has to drop C and
                       // bring in A9, with nothing left of the A9 runs deleted two steps earlier.
                       fx.store->deleteAll();
                       fx.record("A9", "Lab", "eve", fx.start - 30);
                   }}}},
        LiveCase{"TheUnitChanges",
                 {{"Hours", [](auto &fx) { fx.unit = UsageTimeUnit::hours; }},
                  {"A9 starts and Months",
                   [](auto &fx) {
                       // The step before changed the unit alone. Here a store change comes with
                       // it, and A9, with one run already open, rises to a peak of 2.
                       fx.record("A9", "Lab", "eve", fx.start - 60);
                       fx.unit = UsageTimeUnit::months;
                   }}}},
        LiveCase{"AFewRecordsOfTheSharedHistory",
                 {{"three records, one a later stop of an open run here",
                   [](auto &fx) {
                       // A failed ASSERT leaves only this lambda, not the test, so the comparison
                       // after the step still runs.
                       ASSERT_TRUE(fx.store->enableMirrorJournal());
                       const EventPtr open = fx.a9Open;
                       // The third record repeats the id and start of A9's open run and adds a
                       // stop, so it stands for the same run and not for a second one.
                       std::vector<MirrorEvent> records{
                           fx.remote(1, fx.start - 2 * kHour, fx.start - kHour),
                           fx.remote(2, fx.start - 30, std::nullopt),
                           {open->id(), open->serialNumber(), open->machine(), open->user(),
                            open->start(), fx.start - 10, {}}};
                       ASSERT_TRUE(fx.store->mergeMirrorEvents(records, 3));
                   }}}},
        LiveCase{"ManyRecordsOfTheSharedHistory",
                 {{"a thousand records at once",
                   [](auto &fx) {
                       ASSERT_TRUE(fx.store->enableMirrorJournal());
                       std::vector<MirrorEvent> records;
                       // Starts are a minute apart, from 864000 to 804060 seconds back, all before
                       // the fixture's first run. Every tenth stays open, a hundred in all, spread
                       // over the seven serials.
                       for (int i = 0; i < 1000; ++i)
                           records.push_back(fx.remote(i, fx.start - 10 * kDay + 60 * i,
                                                      i % 10 == 0 ? std::nullopt
                                                                  : std::optional<Instant>(
                                                                        fx.start - kDay + i)));
                       ASSERT_TRUE(fx.store->mergeMirrorEvents(records, 1000));
                   }},
                  {"then one run here", [](auto &fx) { fx.record("3", "Lab", "eve", fx.start); }}}},
        LiveCase{"ABlockOfLaterRecordsOfTheSharedHistory",
                 {{"a thousand records that all start after everything here",
                   [](auto &fx) {
                       ASSERT_TRUE(fx.store->enableMirrorJournal());
                       std::vector<MirrorEvent> records;
                       // Now stays at start, so these runs begin 60 to 1059 seconds after it. The
                       // run of serial 3 in the next step starts before the whole block.
                       for (int i = 0; i < 1000; ++i)
                           records.push_back(fx.remote(i, fx.start + 60 + i,
                                                      i % 10 == 0 ? std::nullopt
                                                                  : std::optional<Instant>(
                                                                        fx.start + 120 + i)));
                       ASSERT_TRUE(fx.store->mergeMirrorEvents(records, 1000));
                   }},
                  {"then one run here", [](auto &fx) { fx.record("3", "Lab", "eve", fx.start); }}}},
        LiveCase{"AResetElsewhere",
                 {{"everything that started over two hours ago goes",
                   [](auto &fx) {
                       ASSERT_TRUE(fx.store->enableMirrorJournal());
                       // Of the constructor's runs only the one of É1, an hour old, is recent
                       // enough to stay; the open runs of A9 and A10 go too.
                       ASSERT_TRUE(fx.store->applyMirrorReset(fx.start - 2 * kHour));
                   }},
                  {"A9 starts again", [](auto &fx) { fx.record("A9", "Lab", "eve", fx.start); }}}}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(LiveUsageChartsTest, AChangeOfOneSerialComputesOnlyThatSerialAgain) {
    const std::shared_ptr<const UsageChartSet> before = computeLive();
    record("B", "Lab", "eve", start - 600, start - 60);
    // The clock moves as well, so charts with open runs need a new last step although their
    // recorded steps are unchanged.
    now += kHour;
    const std::shared_ptr<const UsageChartSet> after = computeLive();

    // Stops the test on a mismatch, because the loop uses one index for both sets. B already had a
    // chart, so its new run adds none and moves none.
    ASSERT_EQ(after->charts.size(), before->charts.size());
    for (std::size_t i = 0; i < after->charts.size(); ++i) {
        const bool changed = after->charts[i].serial == u8("B");
        // Shared steps show that a chart was carried over; equal values alone would not tell that
        // from computing it again.
        EXPECT_EQ(after->charts[i].steps.sharesRecordedSteps(before->charts[i].steps), !changed)
            << after->charts[i].serial.toStdString();
    }
    // What was handed out before stays as it was: the open runs still end at that now.
    EXPECT_EQ(before->charts[0].steps.back(), (ChartStep{start, 1}));
    // The first chart is A10, whose one open run gives the count of 1.
    EXPECT_EQ(after->charts[0].steps.back(), (ChartStep{now, 1}));
}

TEST_F(LiveUsageChartsTest, SaysOnceForEveryChangeOfTheStore) {
    int said = 0;
    // Connected after the constructor's six records, so only the three changes below count.
    QObject::connect(&live, &LiveUsageCharts::storeChanged, [&said] { ++said; });
    const EventPtr event = record("B", "Lab", "eve", start - 600);
    store->setStop(event, start);
    store->deleteAll();
    EXPECT_EQ(said, 3);
}

// The time nobody watched goes with the charts, the same behind every one: nothing while no
// watched time is recorded, the domain's gaps once it is, and the new gaps as soon as spans
// arrive (another monitor's, through the shared history).
TEST_F(LiveUsageChartsTest, CarryTheTimeNobodyWatched) {
    EXPECT_TRUE(computeLive()->unwatched.empty());
    // The second span reaches past now, so no gap is left at the end of the domain.
    ASSERT_TRUE(store->writeWatchedSpans(
        std::vector<WatchedSpan>{{QUuid::createUuid(), start - 3 * kDay, start - kDay},
                                 {QUuid::createUuid(), start - kHour, start + kHour}}));
    const auto charts = computeLive();
    const InstantRange domain = charts->domain;
    // Makes sure the gap before the first span is not empty, as the expected list relies on it.
    ASSERT_LT(domain.lowerBound, start - 3 * kDay);
    ASSERT_LE(domain.upperBound, start + kHour); // the domain ends at now
    EXPECT_EQ(charts->unwatched, (std::vector<Interval>{{domain.lowerBound, start - 3 * kDay},
                                                        {start - kDay, start - kHour}}));
    int said = 0;
    QObject::connect(&live, &LiveUsageCharts::storeChanged, [&] { ++said; });
    // This span overlaps both neighbours by a minute and closes the 23 hours between them; only
    // the gap at the start of the domain remains.
    ASSERT_TRUE(store->mergeMirrorWatchedSpans(
        std::vector<WatchedSpan>{{QUuid::createUuid(), start - kDay - 60, start - kHour + 60}}));
    EXPECT_EQ(said, 1);
    EXPECT_EQ(computeLive()->unwatched,
              (std::vector<Interval>{{domain.lowerBound, start - 3 * kDay}}));
}

} // namespace
