// What the Usage charts are drawn from: captions, count axes, the charts of a store.
#include "ui/usage/UsageCharts.h"
#include "usage_fixtures.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace corvane;
using namespace corvane::usage_test;

namespace {

struct PeakCase {
    int peak;
    const char *caption;
    std::vector<int> countLabels;
};

class PeakAxis : public ::testing::TestWithParam<PeakCase> {};

TEST_P(PeakAxis, CaptionAndCountLabels) {
    EXPECT_EQ(usage::peakCaption(GetParam().peak), QString::fromUtf8(GetParam().caption));
    EXPECT_EQ(usage::countAxisValues(GetParam().peak), GetParam().countLabels);
    EXPECT_EQ(usage::countAxisTop(GetParam().peak), GetParam().countLabels.back());
}

INSTANTIATE_TEST_SUITE_P(Peaks, PeakAxis,
                         ::testing::Values(PeakCase{0, "peak 0 concurrent users", {0, 1}},
                                           PeakCase{1, "peak 1 concurrent user", {0, 1}},
                                           PeakCase{2, "peak 2 concurrent users", {0, 1, 2}},
                                           PeakCase{4, "peak 4 concurrent users", {0, 1, 2, 3, 4}},
                                           PeakCase{12,
                                                    "peak 12 concurrent users",
                                                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}));

// Which counts get a label on a plot of a given height, with labels that need a given pitch:
// every whole number while they fit, then the smallest round step (1, 2, 5, 10, 20, 50, …).
struct CountLabelCase {
    const char *name;
    int peak;
    qreal plotHeight;
    qreal labelPitch;
    int step;
    std::vector<int> labels;

    friend void PrintTo(const CountLabelCase &c, std::ostream *os) { *os << c.name; }
};

class CountLabels : public ::testing::TestWithParam<CountLabelCase> {};

TEST_P(CountLabels, EveryWholeNumberWhileTheyFitThenARoundStep) {
    const CountLabelCase &c = GetParam();
    const int step = usage::countLabelStep(c.peak, c.plotHeight, c.labelPitch);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(usage::countAxisLabels(c.peak, step), c.labels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountLabels,
    ::testing::Values(
        CountLabelCase{"PeakZeroStillRunsToOne", 0, 60, 8, 1, {0, 1}},
        CountLabelCase{"PeakSevenFits", 7, 60, 8, 1, {0, 1, 2, 3, 4, 5, 6, 7}},
        // 60 / 7 points a count: exactly the pitch still fits.
        CountLabelCase{"ExactlyTheLabelPitch", 7, 60, 60.0 / 7, 1, {0, 1, 2, 3, 4, 5, 6, 7}},
        CountLabelCase{"PeakEightNeedsTwos", 8, 60, 8, 2, {0, 2, 4, 6, 8}},
        CountLabelCase{"TwelveInTwos", 12, 60, 8, 2, {0, 2, 4, 6, 8, 10, 12}},
        // 3 points a count: 2 counts make 6, too little; 5 make 15.
        CountLabelCase{"TwentyInFives", 20, 60, 8, 5, {0, 5, 10, 15, 20}},
        CountLabelCase{"OddTopLabelledUpToTheLastStep", 23, 60, 8, 5, {0, 5, 10, 15, 20}},
        CountLabelCase{"ThirtyInFives", 30, 60, 8, 5, {0, 5, 10, 15, 20, 25, 30}},
        CountLabelCase{"SixtyInTens", 60, 60, 8, 10, {0, 10, 20, 30, 40, 50, 60}},
        CountLabelCase{
            "HundredFiftyInTwenties", 150, 60, 8, 20, {0, 20, 40, 60, 80, 100, 120, 140}},
        CountLabelCase{"ThousandsInFiveHundreds",
                       4000,
                       80,
                       8,
                       500,
                       {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000}},
        // Too little room for any step below the top: the bottom and the top only.
        CountLabelCase{"NoRoomLabelsBottomAndTop", 3, 5, 8, 3, {0, 3}},
        CountLabelCase{"NoHeightAtAll", 12, 0, 8, 12, {0, 12}}),
    [](const ::testing::TestParamInfo<CountLabelCase> &param) {
        return std::string(param.param.name);
    });

TEST(UsageTexts, TitleAndPrintSubtitle) {
    EXPECT_EQ(usage::chartTitle(QStringLiteral("A10")), QStringLiteral("Serial A10"));
    EXPECT_EQ(usage::kPrintTitle, QStringLiteral("Concurrent Corvane Users"));
    const std::pair<UsageTimeUnit, const char *> subtitles[] = {
        {UsageTimeUnit::hours, "Time unit: Hours"},
        {UsageTimeUnit::days, "Time unit: Days"},
        {UsageTimeUnit::weeks, "Time unit: Weeks"},
        {UsageTimeUnit::months, "Time unit: Months"}};
    for (const auto &[unit, text] : subtitles)
        EXPECT_EQ(usage::printSubtitle(unit), QString::fromUtf8(text));
}

TEST(UsageChartSet, OneChartPerSerialInCodePointOrderOnOneDomain) {
    const Instant threeDaysAgo = kNow - 3 * 86400;
    const std::vector<EventPtr> events{
        run(QStringLiteral("A9"), threeDaysAgo, threeDaysAgo + 3600),
        run(QStringLiteral("A10"), threeDaysAgo + 60, threeDaysAgo + 7200),
        run(QStringLiteral("A10"), threeDaysAgo + 120, std::nullopt),
        run(QStringLiteral("A10"), threeDaysAgo + 180, threeDaysAgo + 240),
    };
    const UsageChartSet set = usage::chartSet(events, UsageTimeUnit::hours, kNow);
    EXPECT_EQ(set.unit, UsageTimeUnit::hours);
    // Hours reach 12 hours back by default; the first start is older.
    EXPECT_EQ(set.domain, (InstantRange{threeDaysAgo, kNow}));
    ASSERT_EQ(set.charts.size(), 2u);
    EXPECT_EQ(set.charts[0].serial, QStringLiteral("A10"));
    EXPECT_EQ(set.charts[1].serial, QStringLiteral("A9"));

    const Instant s = threeDaysAgo;
    EXPECT_EQ(
        set.charts[0].steps,
        (std::vector<ChartStep>{
            {s + 60, 1}, {s + 120, 2}, {s + 180, 3}, {s + 240, 2}, {s + 7200, 1}, {kNow, 1}}));
    EXPECT_EQ(set.charts[0].peak, 3);
    EXPECT_EQ(set.charts[1].steps, (std::vector<ChartStep>{{s, 1}, {s + 3600, 0}}));
    EXPECT_EQ(set.charts[1].peak, 1);
    EXPECT_EQ(set.highestCountAxisTop(), 3);
}

TEST(UsageChartSet, TheUnitChangesOnlyTheDomain) {
    const std::vector<EventPtr> events{run(QStringLiteral("7"), kNow - 86400, kNow - 600)};
    const UsageChartSet hours = usage::chartSet(events, UsageTimeUnit::hours, kNow);
    const UsageChartSet months = usage::chartSet(events, UsageTimeUnit::months, kNow);
    EXPECT_EQ(hours.domain.lowerBound, kNow - 86400);
    EXPECT_EQ(months.domain.lowerBound, kNow - 360 * 86400.0);
    EXPECT_EQ(hours.charts[0].steps, months.charts[0].steps);
    EXPECT_EQ(hours.charts[0].peak, months.charts[0].peak);
}

TEST(UsageChartSet, AnEmptyStoreHasNoChartsAndTheDefaultDomain) {
    const UsageChartSet set = usage::chartSet({}, UsageTimeUnit::weeks, kNow);
    EXPECT_TRUE(set.charts.empty());
    EXPECT_EQ(set.domain, (InstantRange{kNow - 84 * 86400.0, kNow}));
    EXPECT_EQ(set.highestCountAxisTop(), 1);
}

} // namespace
