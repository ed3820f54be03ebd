// What the Usage charts are drawn from: captions, count axes, the charts of a store.
#include "ui/UsageCharts.h"
#include "usage_fixtures.h"

#include <gtest/gtest.h>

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
