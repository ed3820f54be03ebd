// The time axis of the Usage charts: a mark at every calendar boundary of the unit, a label at
// every third, in New York across changes of the clocks.
#include "platform/icu/Calendar.h"
#include "ui/usage/ChartTimeAxis.h"
#include "usage_fixtures.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::usage_test;

inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

std::vector<Instant> timesOf(const std::vector<TimeAxisMark> &marks, bool labelledOnly) {
    std::vector<Instant> times;
    for (const TimeAxisMark &mark : marks) {
        if (!labelledOnly || mark.labelled)
            times.push_back(mark.time);
    }
    return times;
}

std::vector<QString> labelsOf(const ChartTimeAxis &axis, const std::vector<TimeAxisMark> &marks) {
    std::vector<QString> labels;
    for (const TimeAxisMark &mark : marks) {
        if (mark.labelled)
            labels.push_back(axis.label(mark.time));
    }
    return labels;
}

struct AxisCase {
    const char *name;
    UsageTimeUnit unit;
    Instant lower;
    Instant upper;
    std::vector<Instant> boundaries;
    std::vector<Instant> labelled;
    std::vector<const char *> labels;
};

class TimeAxisMarks : public ::testing::TestWithParam<AxisCase> {};

TEST_P(TimeAxisMarks, EveryBoundaryMarkedAndEveryThirdLabelled) {
    const AxisCase &c = GetParam();
    const ChartTimeAxis axis(c.unit, newYorkContext());
    const std::vector<TimeAxisMark> marks = axis.marks(c.lower, c.upper);

    EXPECT_EQ(timesOf(marks, false), c.boundaries);
    EXPECT_EQ(timesOf(marks, true), c.labelled);
    std::vector<QString> expectedLabels;
    for (const char *label : c.labels)
        expectedLabels.push_back(QString::fromUtf8(label));
    EXPECT_EQ(labelsOf(axis, marks), expectedLabels);

    // The same boundaries as the calendar's own, numbered one after another, and labelled
    // exactly every third.
    EXPECT_EQ(timesOf(marks, false),
              Calendar(newYorkContext()).boundaries(calendarComponent(c.unit), c.lower, c.upper));
    for (std::size_t i = 1; i < marks.size(); ++i)
        EXPECT_EQ(marks[i].index, marks[i - 1].index + 1);
    for (const TimeAxisMark &mark : marks)
        EXPECT_EQ(mark.labelled, mark.index % 3 == 0) << mark.index;
}

const Instant kSpringForward = newYork(2025, 3, 9); // clocks go from 02:00 to 03:00
const Instant kFallBack = newYork(2025, 11, 2);     // clocks go from 02:00 back to 01:00

INSTANTIATE_TEST_SUITE_P(
    Units, TimeAxisMarks,
    ::testing::Values(
        // Hours go on counting absolute time across the skipped hour: labels stay three
        // hours apart, on midnight and every third hour of standard time (the United
        // States' hour cycle writes midnight as 12 AM).
        AxisCase{"HoursSpringForward",
                 UsageTimeUnit::hours,
                 kSpringForward - 1800,
                 kSpringForward + 6 * 3600,
                 {newYork(2025, 3, 9, 0), newYork(2025, 3, 9, 1), newYork(2025, 3, 9, 3),
                  newYork(2025, 3, 9, 4), newYork(2025, 3, 9, 5), newYork(2025, 3, 9, 6),
                  newYork(2025, 3, 9, 7)},
                 {newYork(2025, 3, 9, 0), newYork(2025, 3, 9, 4), newYork(2025, 3, 9, 7)},
                 {"03/09, 12\u202fAM", "03/09, 04\u202fAM", "03/09, 07\u202fAM"}},
        // The repeated hour gets two marks; the second 01:00 is the one after a label.
        AxisCase{"HoursFallBack",
                 UsageTimeUnit::hours,
                 kFallBack,
                 kFallBack + 5 * 3600,
                 {kFallBack, kFallBack + 3600, kFallBack + 2 * 3600, kFallBack + 3 * 3600,
                  kFallBack + 4 * 3600, kFallBack + 5 * 3600},
                 {kFallBack + 3600, kFallBack + 4 * 3600},
                 {"11/02, 01\u202fAM", "11/02, 03\u202fAM"}},
        // Local midnights, one day 23 hours long.
        AxisCase{"DaysSpringForward",
                 UsageTimeUnit::days,
                 newYork(2025, 3, 6, 12),
                 newYork(2025, 3, 12, 12),
                 {newYork(2025, 3, 7), newYork(2025, 3, 8), newYork(2025, 3, 9),
                  newYork(2025, 3, 10), newYork(2025, 3, 11), newYork(2025, 3, 12)},
                 {newYork(2025, 3, 9), newYork(2025, 3, 12)},
                 {"Mar 9", "Mar 12"}},
        // Weeks start on Sunday in the United States.
        AxisCase{"WeeksAcrossAChange",
                 UsageTimeUnit::weeks,
                 newYork(2025, 2, 20),
                 newYork(2025, 4, 1),
                 {newYork(2025, 2, 23), newYork(2025, 3, 2), newYork(2025, 3, 9),
                  newYork(2025, 3, 16), newYork(2025, 3, 23), newYork(2025, 3, 30)},
                 {newYork(2025, 3, 9), newYork(2025, 3, 30)},
                 {"Mar 9", "Mar 30"}},
        // Months: the labels fall on the quarters' last months.
        AxisCase{"Months",
                 UsageTimeUnit::months,
                 newYork(2024, 11, 15),
                 newYork(2025, 6, 1),
                 {newYork(2024, 12, 1), newYork(2025, 1, 1), newYork(2025, 2, 1),
                  newYork(2025, 3, 1), newYork(2025, 4, 1), newYork(2025, 5, 1),
                  newYork(2025, 6, 1)},
                 {newYork(2024, 12, 1), newYork(2025, 3, 1), newYork(2025, 6, 1)},
                 {"Dec 24", "Mar 25", "Jun 25"}}),
    [](const ::testing::TestParamInfo<AxisCase> &param) { return std::string(param.param.name); });

// Scrolling asks for other ranges; a boundary keeps its label whatever range it is part of.
TEST(TimeAxisMarks, LabelsDoNotDependOnTheRangeAskedFor) {
    for (const UsageTimeUnit unit : allUsageTimeUnits) {
        const ChartTimeAxis axis(unit, newYorkContext());
        const Instant lower = newYork(2024, 10, 1);
        const Instant upper = lower + 40 * nominalSeconds(unit);
        const std::vector<TimeAxisMark> whole = axis.marks(lower, upper);
        ASSERT_GE(whole.size(), 30u);
        for (const std::size_t from : {1u, 2u, 7u, 20u}) {
            const std::vector<TimeAxisMark> part =
                axis.marks(whole[from].time - 1, whole[from + 5].time + 1);
            ASSERT_EQ(part.size(), 6u);
            for (std::size_t i = 0; i < part.size(); ++i)
                EXPECT_EQ(part[i], whole[from + i]) << rawValue(unit).toStdString() << from;
        }
    }
}

TEST(TimeAxisMarks, AnEmptyOrReversedRangeHasNoMarks) {
    const ChartTimeAxis axis(UsageTimeUnit::days, newYorkContext());
    EXPECT_TRUE(axis.marks(newYork(2025, 3, 9, 1), newYork(2025, 3, 9, 23)).empty());
    EXPECT_TRUE(axis.marks(newYork(2025, 3, 10), newYork(2025, 3, 8)).empty());
}

TEST(TimeAxisMarks, WeeksFollowTheLocalesFirstWeekday) {
    const ChartTimeAxis axis(UsageTimeUnit::weeks, newYorkContext("de_DE"));
    EXPECT_EQ(timesOf(axis.marks(newYork(2025, 4, 1), newYork(2025, 4, 15)), false),
              (std::vector<Instant>{newYork(2025, 4, 7), newYork(2025, 4, 14)}));
}

TEST(TimeAxisMarks, TheWidestLabelCandidatesCoverEveryMonth) {
    const ChartTimeAxis axis(UsageTimeUnit::hours, newYorkContext());
    const std::vector<QString> labels = axis.widestLabelCandidates();
    // Both day periods of every month: their markers differ in width.
    ASSERT_EQ(labels.size(), 24u);
    EXPECT_EQ(labels.front(), QString::fromUtf8("01/28, 11\u202fAM"));
    EXPECT_EQ(labels[1], QString::fromUtf8("01/28, 11\u202fPM"));
    EXPECT_EQ(labels.back(), QString::fromUtf8("12/28, 11\u202fPM"));
}

struct StrideCase {
    qreal pointsPerUnit;
    qreal labelWidth;
    AxisStrides strides;
};

class Strides : public ::testing::TestWithParam<StrideCase> {};

TEST_P(Strides, ThinOnlyWhatWouldOverlap) {
    EXPECT_EQ(axisStrides(GetParam().pointsPerUnit, GetParam().labelWidth, 3, 8),
              GetParam().strides);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, Strides,
    ::testing::Values(
        // On screen 12 units fill the view: every boundary, every third labelled.
        StrideCase{40, 50, {1, 3}}, StrideCase{25, 50, {1, 3}},
        // Labels wider than three units: every sixth, twelfth, … boundary gets one.
        StrideCase{15, 50, {1, 6}}, StrideCase{5, 50, {1, 24}},
        // A year of hours on paper: grid lines thinned too, labels still on grid lines.
        StrideCase{0.05, 50, {96, 1536}}, StrideCase{0, 50, {1, 3}}));

} // namespace
