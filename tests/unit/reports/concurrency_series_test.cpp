/*
 * Checks how runs become a step series of runs in progress, and how that series is grouped, framed
 * and labelled for a chart. A helper turns short lists of start and stop times into events, and
 * the resulting points are reduced to pairs of time and count, so that whole series can be
 * compared with literals. The order of simultaneous steps is also checked against a plain stable
 * sort over random runs. The current time is passed in as one fixed instant, so open runs end at a
 * known point.
 */
#include "reports/ConcurrencySeries.h"
#include "reports_fixtures.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <random>
#include <set>

using namespace corvane;
using namespace corvane::fixtures;

namespace {

constexpr Instant kNow = 1'750'000'000;
constexpr double kDay = 86400;

// A run without a stop is still in progress.
struct RunTimes {
    Instant start;
    std::optional<Instant> stop;
};

// Events keep the order of the list; nothing is sorted here. That order matters, because it
// decides which of two steps at the same instant comes first.
std::vector<EventPtr> runs(const std::vector<RunTimes> &list, const char *serial = "S1") {
    std::vector<EventPtr> events;
    for (const RunTimes &run : list)
        events.push_back(event(QString::fromUtf8(serial), QStringLiteral("u"), QStringLiteral("m"),
                               run.start, run.stop));
    return events;
}

using Step = std::pair<Instant, int>;

// Leaves out each point's identifier, which is random and would make any two series differ.
std::vector<Step> stepsOf(const std::vector<ConcurrencyPoint> &series) {
    std::vector<Step> steps;
    for (const ConcurrencyPoint &point : series)
        steps.emplace_back(point.time, point.count);
    return steps;
}

struct SeriesCase {
    const char *name;
    std::vector<RunTimes> runs; // ascending by start
    std::vector<Step> points;
    int peak;

    friend void PrintTo(const SeriesCase &c, std::ostream *os) { *os << c.name; }
};

class StepSeries : public ::testing::TestWithParam<SeriesCase> {};

// The same counts are reached in several ways, and all must agree: the points, the running counts,
// the peak taken from the events, the peak taken from the finished series, and the chart value.
TEST_P(StepSeries, CountsRunsInProgress) {
    const SeriesCase &c = GetParam();
    const auto events = runs(c.runs);
    EXPECT_EQ(stepsOf(points(events, kNow)), c.points);
    EXPECT_EQ(peak(events), c.peak);
    EXPECT_EQ(peakOfSeries(points(events, kNow)), c.peak);
    // The running counts are the same series without the step at now that open runs add.
    std::vector<Step> counted;
    for (const CountStep &step : countSteps(events))
        counted.emplace_back(step.time, step.count);
    // A count above zero after the last step means that runs are still open, and the series then
    // holds that count up to now. TwoOpenRuns ends its steps with 2 at 300, so 2 at kNow is added;
    // a series that ends at zero gets nothing more.
    if (!counted.empty() && counted.back().second > 0)
        counted.emplace_back(kNow, counted.back().second);
    EXPECT_EQ(counted, c.points);
    // The chart value gives the same, whatever its unit.
    for (const UsageTimeUnit unit : allUsageTimeUnits) {
        const UsageChart chart{QStringLiteral("S1"), events, unit, chartDomain(events, unit, kNow)};
        EXPECT_EQ(stepsOf(chart.points(kNow)), c.points);
        EXPECT_EQ(chart.peak(), c.peak);
    }
}

// Steps at one instant stay apart and follow the order of the events, start before stop within
// each. TouchingRuns lists +1 at 100, -1 at 200, +1 at 200 and -1 at 300, so the count falls to 0
// before it rises again and the peak stays 1. Taking the second start before the first stop would
// give a peak of 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepSeries,
    ::testing::Values(
        SeriesCase{"NoEvents", {}, {}, 0},
        SeriesCase{"OneClosedRun", {{100, 200}}, {{100, 1}, {200, 0}}, 1},
        SeriesCase{"OneOpenRun", {{100, {}}}, {{100, 1}, {kNow, 1}}, 1},
        // A run that starts as another stops is no overlap.
        SeriesCase{
            "TouchingRuns", {{100, 200}, {200, 300}}, {{100, 1}, {200, 0}, {200, 1}, {300, 0}}, 1},
        SeriesCase{
            "EqualStarts", {{100, 300}, {100, 200}}, {{100, 1}, {100, 2}, {200, 1}, {300, 0}}, 2},
        // A zero-length run still rises and falls, and lifts the peak to one.
        SeriesCase{"ZeroLengthRun", {{100, 100}}, {{100, 1}, {100, 0}}, 1},
        SeriesCase{"ZeroLengthRunsAtOneInstant",
                   {{100, 100}, {100, 100}},
                   {{100, 1}, {100, 0}, {100, 1}, {100, 0}},
                   1},
        SeriesCase{"TwoOpenRuns",
                   {{100, {}}, {150, 300}, {200, {}}},
                   {{100, 1}, {150, 2}, {200, 3}, {300, 2}, {kNow, 2}},
                   3},
        // Stops do not arrive in start order; the series is still in time order.
        SeriesCase{"NestedRuns",
                   {{100, 500}, {200, 300}, {250, 400}},
                   {{100, 1}, {200, 2}, {250, 3}, {300, 2}, {400, 1}, {500, 0}},
                   3},
        // A stop recorded before its own start comes first in time: the count dips below zero.
        SeriesCase{"StopBeforeItsStart", {{100, 50}}, {{50, -1}, {100, 0}}, 0}),
    [](const ::testing::TestParamInfo<SeriesCase> &param) {
        return std::string(param.param.name);
    });

TEST(ConcurrencySeries, DeltaOrderMatchesAStableSortOfAllDeltas) {
    // Coarse times make many ties; the fast path must order them exactly like the
    // definition: deltas listed event by event (start, then stop), stably sorted by time.
    std::mt19937 random(12345);
    // Sixty starts over 41 possible times make ties certain in every round.
    std::uniform_int_distribution<int> time(0, 40);
    // A negative length puts a stop before its own start, and zero puts both at one instant.
    std::uniform_int_distribution<int> length(-2, 10);
    std::bernoulli_distribution open(0.15);
    for (int round = 0; round < 50; ++round) {
        std::vector<RunTimes> list;
        for (int i = 0; i < 60; ++i) {
            const Instant start = time(random);
            list.push_back(RunTimes{start, open(random)
                                               ? std::nullopt
                                               : std::optional<Instant>(start + length(random))});
        }
        for (const bool sorted : {true, false}) {
            if (sorted)
                std::stable_sort(
                    list.begin(), list.end(),
                    [](const RunTimes &a, const RunTimes &b) { return a.start < b.start; });
            std::vector<Delta> expected;
            for (const RunTimes &run : list) {
                expected.push_back(Delta{run.start, +1});
                if (run.stop)
                    expected.push_back(Delta{*run.stop, -1});
            }
            // Stability is essential here: runs 5 to 5 and 5 to 8 must stay +1, -1, +1 at time 5.
            // An unstable sort might put both rises first and reach 2 where the definition gives
            // 1.
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Delta &a, const Delta &b) { return a.time < b.time; });
            ASSERT_EQ(sortedDeltas(runs(list)), expected) << "round " << round;
        }
    }
}

// Each call gives six points: five steps, and one at now for the open run. The identifiers of both
// calls go into one set, so 12 are expected. The same events give new identifiers on every call,
// which means that they cannot match points between two series.
TEST(ConcurrencySeries, EveryPointHasItsOwnRandomIdentifier) {
    const auto events = runs({{100, 200}, {150, {}}, {150, 300}});
    const auto first = points(events, kNow);
    const auto second = points(events, kNow);
    std::set<QUuid> ids;
    for (const auto *series : {&first, &second}) {
        for (const ConcurrencyPoint &point : *series) {
            EXPECT_EQ(point.id.version(), QUuid::Random);
            EXPECT_EQ(point.id.variant(), QUuid::DCE);
            ids.insert(point.id);
        }
    }
    EXPECT_EQ(ids.size(), first.size() + second.size());
}

TEST(ConcurrencySeries, GroupsBySerialInCodePointOrder) {
    std::vector<EventPtr> events;
    const char *serials[] = {"A9", "A10", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1", "A9", "a1", "A10"};
    for (int i = 0; i < 7; ++i)
        events.push_back(event(QString::fromUtf8(serials[i]), QStringLiteral("u"),
                               QStringLiteral("m"), 100.0 * i, 100.0 * i + 50));

    const auto groups = groupedEvents(events);
    QStringList order;
    // Serials are compared as text, not as numbers, so A10 comes before A9.
    for (const EventGroup &group : groups)
        order << group.serial;
    // U+FF21 comes before U+1F600 by code point, though not by UTF-16 code unit.
    EXPECT_EQ(order, (QStringList{QStringLiteral("A10"), QStringLiteral("A9"), QStringLiteral("a1"),
                                  QString::fromUtf8("\xEF\xBC\xA1"),
                                  QString::fromUtf8("\xF0\x9F\x98\x80")}));
    // Within a group the events keep their input order: A10 was at positions 1 and 6.
    EXPECT_EQ(groups[0].events, (std::vector<EventPtr>{events[1], events[6]}));
    EXPECT_EQ(groups[1].events, (std::vector<EventPtr>{events[0], events[4]}));
    EXPECT_TRUE(groupedEvents({}).empty());
}

// The domain ends at now and starts twelve units back, or at the first start if that is earlier.
// The width grows with it, so that twelve units always fill one viewport: three days in hours are
// 72 / 12 = 6 views, and 6 * 800 = 4800. With a viewport of zero taken as one point, 24 days in
// days give 2.
TEST(ConcurrencySeries, DomainReachesTwelveUnitsBackOrToTheFirstStart) {
    struct Case {
        const char *name;
        std::vector<RunTimes> runs;
        UsageTimeUnit unit;
        double viewport;
        InstantRange domain;
        double width;
    };
    const Case cases[] = {
        {"no events", {}, UsageTimeUnit::weeks, 600, {kNow - 84 * kDay, kNow}, 600},
        {"no events, hours", {}, UsageTimeUnit::hours, 600, {kNow - 12 * 3600, kNow}, 600},
        {"first start 200 days ago, weeks",
         {{kNow - 200 * kDay, kNow - 199 * kDay}, {kNow - kDay, {}}},
         UsageTimeUnit::weeks,
         600,
         {kNow - 200 * kDay, kNow},
         600.0 / 12 * (200.0 / 7)},
        {"first start yesterday, months",
         {{kNow - kDay, kNow - kDay / 2}},
         UsageTimeUnit::months,
         600,
         {kNow - 360 * kDay, kNow},
         600},
        {"a run three days ago, hours: six views wide",
         {{kNow - 3 * kDay, kNow - 3 * kDay + 60}},
         UsageTimeUnit::hours,
         800,
         {kNow - 3 * kDay, kNow},
         4800},
        // Stops play no part, even one long after the start.
        {"stops are ignored",
         {{kNow - 2 * kDay, kNow + 400 * kDay}},
         UsageTimeUnit::days,
         300,
         {kNow - 12 * kDay, kNow},
         300},
        {"a zero-wide viewport counts as one point",
         {{kNow - 24 * kDay, kNow}},
         UsageTimeUnit::days,
         0,
         {kNow - 24 * kDay, kNow},
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = runs(c.runs);
        const InstantRange domain = chartDomain(events, c.unit, kNow);
        EXPECT_EQ(domain, c.domain);
        // The width comes from divisions that may round, so it is compared with a tolerance, while
        // the domain bounds are whole seconds and must match exactly.
        EXPECT_NEAR(chartWidth(c.viewport, domain, c.unit), c.width, 1e-9);
    }
    EXPECT_NEAR(chartWidth(600, {kNow - 200 * kDay, kNow}, UsageTimeUnit::weeks), 1428.57, 0.01);
}

// The nominal lengths are fixed numbers of seconds, with a month taken as 30 days, whatever the
// calendar says. The default span is twelve of them: 12 * 3600 = 43200 for hours.
TEST(UsageTimeUnit, RawValuesConstantsAndComponents) {
    struct Case {
        UsageTimeUnit unit;
        const char *raw;
        double nominal;
        double span;
        CalendarComponent component;
    };
    const Case cases[] = {
        {UsageTimeUnit::hours, "Hours", 3600, 43200, CalendarComponent::hour},
        {UsageTimeUnit::days, "Days", 86400, 1036800, CalendarComponent::day},
        {UsageTimeUnit::weeks, "Weeks", 604800, 7257600, CalendarComponent::weekOfYear},
        {UsageTimeUnit::months, "Months", 2592000, 31104000, CalendarComponent::month},
    };
    // Stops before the loop could index past either list, and makes a newly added unit fail here
    // until it has a row.
    ASSERT_EQ(allUsageTimeUnits.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        // The order of the units is checked too, not just their presence.
        EXPECT_EQ(allUsageTimeUnits[i], c.unit);
        EXPECT_EQ(rawValue(c.unit), QString::fromLatin1(c.raw));
        EXPECT_EQ(usageTimeUnitFromRawValue(QString::fromLatin1(c.raw)), c.unit);
        EXPECT_EQ(nominalSeconds(c.unit), c.nominal);
        EXPECT_EQ(defaultSpan(c.unit), c.span);
        EXPECT_EQ(calendarComponent(c.unit), c.component);
    }
    // The text must match exactly: other case, a singular, a leading space or an empty string
    // gives no unit instead of a default.
    for (const char *other : {"hours", "HOURS", "Hour", " Days", "", "Years"})
        EXPECT_EQ(usageTimeUnitFromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
    EXPECT_EQ(initialUsageTimeUnit, UsageTimeUnit::weeks);
}

TEST(UsageTimeUnit, AxisLabelsUseTheUnitsFields) {
    const Instant afternoon = localTime(2025, 3, 2, 14, 5);
    // The minutes are dropped, and the character before PM is a narrow no-break space, which an
    // ordinary space would not match.
    EXPECT_EQ(axisLabelFormat(UsageTimeUnit::hours, context()).format(afternoon),
              QString::fromUtf8("03/02, 02\u202fPM"));
    EXPECT_EQ(axisLabelFormat(UsageTimeUnit::days, context()).format(afternoon),
              QStringLiteral("Mar 2"));
    EXPECT_EQ(axisLabelFormat(UsageTimeUnit::weeks, context()).format(afternoon),
              QStringLiteral("Mar 2"));
    // Here 25 is the year 2025, not a day: the instant is 2 March.
    EXPECT_EQ(axisLabelFormat(UsageTimeUnit::months, context()).format(afternoon),
              QStringLiteral("Mar 25"));
    // The locale decides both the order of the fields and the clock: day before month, and 14 in
    // place of 02 PM.
    EXPECT_EQ(axisLabelFormat(UsageTimeUnit::hours, context("en_GB")).format(afternoon),
              QStringLiteral("02/03, 14"));
}

} // namespace
