// What the Usage charts are drawn from: captions, count axes, the charts of a store.
#include "ui/usage/UsageCharts.h"
#include "usage_fixtures.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <unicode/locid.h>
#include <vector>

using namespace corvane;
using namespace corvane::usage_test;

namespace {

// One peak with the caption and count axis expected for it. The caption's noun follows the peak: 1
// gives "user", while 0 and 2 both give "users".
struct PeakCase {
    int peak;
    const char *caption;
    // Whole numbers from 0 to the axis top, so the last entry doubles as the expected top. The
    // list must not be empty, because the test calls back() on it. A peak of 0 still expects {0,
    // 1}: the axis never shrinks to zero height.
    std::vector<int> countLabels;
};

class PeakAxis : public ::testing::TestWithParam<PeakCase> {};

TEST_P(PeakAxis, CaptionAndCountLabels) {
    EXPECT_EQ(usage::peakCaption(GetParam().peak), QString::fromUtf8(GetParam().caption));
    // The full run of whole numbers, with no regard to the room on a plot. Thinning them out to
    // fit is the work of countLabelStep and countAxisLabels, tested below.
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
    // Height and pitch share one unit, so a step fits when plotHeight / top * step is at least
    // labelPitch. For a peak of 8 on 60 points, one count gets 7.5, less than a pitch of 8, and a
    // step of 2 gets 15.
    qreal plotHeight;
    qreal labelPitch;
    // The smallest fitting step of the round series, or the axis top itself when no round step
    // below the top fits. With a peak of 3 on 5 points, a step of 2 gets about 3.3 points against
    // a pitch of 8, so the step becomes 3.
    int step;
    // Multiples of the step from 0 up to the last one not above the axis top. The top therefore
    // goes unlabelled when the step does not divide it: 150 in steps of 20 ends at 140.
    std::vector<int> labels;

    // GoogleTest finds this overload through the argument's type and prints the case name in its
    // messages instead of the raw bytes of the struct.
    friend void PrintTo(const CountLabelCase &c, std::ostream *os) { *os << c.name; }
};

class CountLabels : public ::testing::TestWithParam<CountLabelCase> {};

TEST_P(CountLabels, EveryWholeNumberWhileTheyFitThenARoundStep) {
    const CountLabelCase &c = GetParam();
    // The computed step, not the expected one, goes on to countAxisLabels, so the two functions
    // are tested as a pair and a wrong step usually shows up in both expectations.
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
        // The case name becomes part of the test name, so it must be unique in this list and hold
        // only letters, digits and underscores.
        return std::string(param.param.name);
    });

// The caption with seats: the peak against them, and how long more copies than seats ran.
struct SeatsCaptionCase {
    const char *name;
    int peak;
    // No value means no seats are set, and the caption falls back to the plain "peak N concurrent
    // users" form. With a value, the word "seat" agrees with the seats and not with the peak, as
    // in "Peak 2 of 1 seat".
    std::optional<int> seats;
    // Shown in at most two units, with the rest dropped: 3 h 12 min 59 s reads "3h 12m", and 2
    // days 2 h 30 min reads "2d 2h". A positive time under a minute reads "1m", so it never looks
    // like zero.
    double overSeconds;
    const char *caption;

    friend void PrintTo(const SeatsCaptionCase &c, std::ostream *os) { *os << c.name; }
};

class SeatsCaption : public ::testing::TestWithParam<SeatsCaptionCase> {};

TEST_P(SeatsCaption, ComparesThePeakWithTheSeats) {
    const SeatsCaptionCase &c = GetParam();
    EXPECT_EQ(usage::seatsCaption(c.peak, c.seats, c.overSeconds), QString::fromUtf8(c.caption));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeatsCaption,
    ::testing::Values(
        // Without seats, the caption is the one from before seats.
        SeatsCaptionCase{"unset", 7, std::nullopt, 0, "peak 7 concurrent users"},
        SeatsCaptionCase{"unset_one", 1, std::nullopt, 0, "peak 1 concurrent user"},
        SeatsCaptionCase{"unset_none_ran", 0, std::nullopt, 0, "peak 0 concurrent users"},
        SeatsCaptionCase{"under", 3, 5, 0, "Peak 3 of 5 seats"},
        SeatsCaptionCase{"equal", 5, 5, 0, "Peak 5 of 5 seats"},
        SeatsCaptionCase{"one_seat", 1, 1, 0, "Peak 1 of 1 seat"},
        SeatsCaptionCase{"none_ran", 0, 2, 0, "Peak 0 of 2 seats"},
        SeatsCaptionCase{"over", 7, 5, 3 * 3600 + 12 * 60 + 59,
                         "Peak 7 of 5 seats · over for 3h 12m"},
        SeatsCaptionCase{"over_for_days", 2, 1, 2 * 86400 + 2 * 3600 + 30 * 60,
                         "Peak 2 of 1 seat · over for 2d 2h"},
        SeatsCaptionCase{"over_for_seconds", 6, 5, 20, "Peak 6 of 5 seats · over for 1m"},
        // A peak above the seats that lasted no time is no time over them.
        SeatsCaptionCase{"over_for_an_instant", 6, 5, 0, "Peak 6 of 5 seats"}));

TEST(SeatControl, ShowsTheSeatsOrADash) {
    // The unset state has its own text, so it can't be mistaken for a seat count of 0.
    EXPECT_EQ(usage::seatControlText(std::nullopt), QString::fromUtf8("Seats: —"));
    EXPECT_EQ(usage::seatControlText(5), QStringLiteral("Seats: 5"));
    // Four digits stay together, without a thousands separator.
    EXPECT_EQ(usage::seatControlText(9999), QStringLiteral("Seats: 9999"));
}

// The line under a chart, from the coverage of its recorded time.
struct CoverageLineCase {
    const char *name;
    // Entry i is the time, in seconds, during which at least i + 1 copies ran at once. Fewer
    // copies can't run for less time than more, so the values never rise along the list.
    std::vector<double> atLeast;
    // The whole time the shares are taken of. It may be 0 when nothing was recorded; the line then
    // says that no copy ran and shows no shares.
    double seconds;
    // When set, the line ends with the share of time these seats suffice, which is all the time
    // except atLeast[seats]. With {100, 40, 4} and 2 seats, 4% is left uncovered, so they cover
    // 96%. Seats past the end of the list cover 100%.
    std::optional<int> seats;
    // The "95% of the time" figure is the smallest number of seats exceeded for at most 5% of the
    // time. With {82, 41, 9, 0.4} out of 100, 2 seats are exceeded for 9% and 3 seats for 0.4%, so
    // it says 3. It can be 0, when copies ran for only 3% of the time.
    const char *text;
    // Kept last with a default, so only a case about another locale has to name one. It affects
    // the numbers and percent signs; the words stay English.
    const char *locale = "en_US";

    friend void PrintTo(const CoverageLineCase &c, std::ostream *os) { *os << c.name; }
};

class CoverageLineText : public ::testing::TestWithParam<CoverageLineCase> {};

TEST_P(CoverageLineText, SharesThenTheSeatsThatCover) {
    const CoverageLineCase &c = GetParam();
    const ShareFormat format{icu::Locale(c.locale)};
    const SeatCoverage coverage{c.atLeast, c.seconds};
    EXPECT_EQ(usage::coverageLine(coverage, c.seats, format).text(), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoverageLineText,
    ::testing::Values(
        CoverageLineCase{"none_ran", {}, 3600, std::nullopt, "No copy ran in this range"},
        CoverageLineCase{"none_ran_with_seats", {}, 3600, 5, "No copy ran in this range"},
        CoverageLineCase{"nothing_recorded", {}, 0, std::nullopt, "No copy ran in this range"},
        CoverageLineCase{"whole_percents_then_tenths",
                         {82, 41, 9, 0.4},
                         100,
                         std::nullopt,
                         "≥1 82% · ≥2 41% · ≥3 9% · ≥4 0.4% · 95% of the time: 3 seats"},
        // Rounded down: 100% only for all of the time, 0% only for none of it.
        CoverageLineCase{"rounded_down",
                         {99.97, 9.96, 0.04},
                         100,
                         std::nullopt,
                         "≥1 99% · ≥2 9.9% · ≥3 <0.1% · 95% of the time: 2 seats"},
        CoverageLineCase{"all_of_the_time",
                         {7200, 3600},
                         7200,
                         std::nullopt,
                         "≥1 100% · ≥2 50% · 95% of the time: 2 seats"},
        CoverageLineCase{"just_under_ten_percent",
                         {100, 9.99},
                         100,
                         std::nullopt,
                         "≥1 100% · ≥2 9.9% · 95% of the time: 2 seats"},
        CoverageLineCase{"ten_percent",
                         {100, 10},
                         100,
                         std::nullopt,
                         "≥1 100% · ≥2 10% · 95% of the time: 2 seats"},
        CoverageLineCase{"seats_that_cover_all",
                         {100, 4},
                         100,
                         5,
                         "≥1 100% · ≥2 4% · 95% of the time: 1 seat · 5 seats cover 100%"},
        CoverageLineCase{"seats_that_fall_short",
                         {100, 40, 4},
                         100,
                         2,
                         "≥1 100% · ≥2 40% · ≥3 4% · 95% of the time: 2 seats · 2 seats cover 96%"},
        CoverageLineCase{"one_seat",
                         {100, 30},
                         100,
                         1,
                         "≥1 100% · ≥2 30% · 95% of the time: 2 seats · 1 seat covers 70%"},
        CoverageLineCase{"no_seat_needed_for_95_percent",
                         {3},
                         100,
                         std::nullopt,
                         "≥1 3% · 95% of the time: 0 seats"},
        // The locale's decimal separator and percent sign.
        CoverageLineCase{"german",
                         {50, 0.5},
                         100,
                         std::nullopt,
                         // A no-break space before the sign, as German sets it.
                         "≥1 50\u00A0% · ≥2 0,5\u00A0% · 95\u00A0% of the time: 1 seat",
                         "de_DE"}));

TEST(UsageTexts, TitleAndPrintSubtitle) {
    EXPECT_EQ(usage::chartTitle(QStringLiteral("A10")), QStringLiteral("Serial A10"));
    EXPECT_EQ(usage::kPrintTitle, QStringLiteral("Concurrent Corvane Users"));
    // One entry per unit, checked in a loop that goes on after a mismatch.
    const std::pair<UsageTimeUnit, const char *> subtitles[] = {
        {UsageTimeUnit::hours, "Time unit: Hours"},
        {UsageTimeUnit::days, "Time unit: Days"},
        {UsageTimeUnit::weeks, "Time unit: Weeks"},
        {UsageTimeUnit::months, "Time unit: Months"}};
    for (const auto &[unit, text] : subtitles)
        EXPECT_EQ(usage::printSubtitle(unit), QString::fromUtf8(text));
}

TEST(UsageChartSet, OneChartPerSerialInCodePointOrderOnOneDomain) {
    // Older than the default reach of the Hours unit, so the domain has to stretch back to the
    // first start.
    const Instant threeDaysAgo = kNow - 3 * 86400;
    const std::vector<EventPtr> events{
        run(QStringLiteral("A9"), threeDaysAgo, threeDaysAgo + 3600),
        run(QStringLiteral("A10"), threeDaysAgo + 60, threeDaysAgo + 7200),
        run(QStringLiteral("A10"), threeDaysAgo + 120, std::nullopt),
        run(QStringLiteral("A10"), threeDaysAgo + 180, threeDaysAgo + 240),
    };
    // No seat lookup is passed, so the count axes checked below follow from the peaks alone.
    const UsageChartSet set = usage::chartSet(events, UsageTimeUnit::hours, kNow);
    EXPECT_EQ(set.unit, UsageTimeUnit::hours);
    // Hours reach 12 hours back by default; the first start is older.
    EXPECT_EQ(set.domain, (InstantRange{threeDaysAgo, kNow}));
    // An assertion that stops the test, because the lines below index both charts.
    ASSERT_EQ(set.charts.size(), 2u);
    // "A10" comes before "A9" because the character 1 sorts before 9; neither the numeric value
    // nor the earlier start of A9 counts.
    EXPECT_EQ(set.charts[0].serial, QStringLiteral("A10"));
    EXPECT_EQ(set.charts[1].serial, QStringLiteral("A9"));

    const Instant s = threeDaysAgo;
    // Each step holds an instant and the number of copies running from then on. The three starts
    // raise the count to 3, and the ends at 240 and 7200 seconds lower it to 1. The run without an
    // end is still going, so a last step at kNow carries its count to the edge of the domain.
    EXPECT_EQ(
        set.charts[0].steps,
        (std::vector<ChartStep>{
            {s + 60, 1}, {s + 120, 2}, {s + 180, 3}, {s + 240, 2}, {s + 7200, 1}, {kNow, 1}}));
    EXPECT_EQ(set.charts[0].peak, 3);
    // Its only run has ended, so the steps stop at the drop to 0 and no step at kNow follows.
    EXPECT_EQ(set.charts[1].steps, (std::vector<ChartStep>{{s, 1}, {s + 3600, 0}}));
    EXPECT_EQ(set.charts[1].peak, 1);
    // The highest axis top among the charts: 3 for A10 against 1 for A9.
    EXPECT_EQ(set.highestCountAxisTop(), 3);
}

TEST(UsageChartSet, TheUnitChangesOnlyTheDomain) {
    // One day back is beyond the 12 hours of the Hours unit but well within the Months default, so
    // one domain is stretched to the start and the other is not.
    const std::vector<EventPtr> events{run(QStringLiteral("7"), kNow - 86400, kNow - 600)};
    const UsageChartSet hours = usage::chartSet(events, UsageTimeUnit::hours, kNow);
    const UsageChartSet months = usage::chartSet(events, UsageTimeUnit::months, kNow);
    EXPECT_EQ(hours.domain.lowerBound, kNow - 86400);
    EXPECT_EQ(months.domain.lowerBound, kNow - 360 * 86400.0);
    // Steps keep the true instants of the runs and are not rounded to the unit, so they match
    // exactly.
    EXPECT_EQ(hours.charts[0].steps, months.charts[0].steps);
    EXPECT_EQ(hours.charts[0].peak, months.charts[0].peak);
}

TEST(UsageChartSet, AnEmptyStoreHasNoChartsAndTheDefaultDomain) {
    const UsageChartSet set = usage::chartSet({}, UsageTimeUnit::weeks, kNow);
    EXPECT_TRUE(set.charts.empty());
    // With no start to stretch it, the domain is the Weeks default of 84 days, which is twelve
    // weeks, ending now.
    EXPECT_EQ(set.domain, (InstantRange{kNow - 84 * 86400.0, kNow}));
    // With no charts to take a maximum from, the result is still 1, the same floor as the axis of
    // a chart whose peak is 0.
    EXPECT_EQ(set.highestCountAxisTop(), 1);
}

} // namespace
