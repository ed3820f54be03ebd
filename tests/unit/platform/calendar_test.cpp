/*
 * Runs Calendar through the hard spots of local time: daylight-saving changes, a leap year, weeks
 * across New Year and a day without a midnight. Expected instants are written as wall-clock times
 * through newYork and localTime, and lengths as elapsed hours, so a gained or lost hour shows up
 * in the numbers. The parameterized suite sends each row through interval(); the plain tests after
 * it build their own calendars and cover the remaining operations, so no test depends on another.
 */
#include "platform/icu/Calendar.h"
#include "zoned_time.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;
using namespace corvane::zoned;

namespace {

// Instants count seconds, so this can be added to an Instant as well as multiplied by a number of
// hours.
constexpr double kHour = 3600;

// One row: an instant t inside a period, with the start and length interval() must report for it.
// The length is elapsed time, not a wall-clock difference, so a day may have 23 or 25 hours.
struct IntervalCase {
    const char *name;
    const char *zone;
    CalendarComponent component;
    Instant t;
    Instant start;
    double hours; // length of the period

    friend void PrintTo(const IntervalCase &c, std::ostream *os) { *os << c.name; }
};

class CalendarIntervals : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(CalendarIntervals, RunFromLocalBoundaryToLocalBoundary) {
    const IntervalCase &c = GetParam();
    const Calendar calendar(context("en_US", c.zone));
    const auto period = calendar.interval(c.component, c.t);
    ASSERT_TRUE(period);
    EXPECT_EQ(period->start, c.start);
    EXPECT_DOUBLE_EQ(period->duration(), c.hours * kHour);
    EXPECT_TRUE(period->contains(c.t));
}

const char *const kNy = "America/New_York";
const char *const kSaoPaulo = "America/Sao_Paulo";

// In the whole-year rows the hour lost in March and the one gained in November cancel out; a month
// holds just one of the changes, so March has 31 * 24 - 1 = 743 hours. Several rows put t in the
// last minute of its period, where a wrong zone would move it into the next.
INSTANTIATE_TEST_SUITE_P(
    Periods, CalendarIntervals,
    ::testing::Values(
        IntervalCase{"Year", kNy, CalendarComponent::year, newYork(2025, 7, 4, 12),
                     newYork(2025, 1, 1), 365 * 24},
        IntervalCase{"LeapYear", kNy, CalendarComponent::year, newYork(2024, 12, 31, 23, 59),
                     newYork(2024, 1, 1), 366 * 24},
        // March loses an hour to daylight saving, November gains one.
        IntervalCase{"MonthWithSpringForward", kNy, CalendarComponent::month,
                     newYork(2025, 3, 31, 23, 59), newYork(2025, 3, 1), 31 * 24 - 1},
        IntervalCase{"MonthWithFallBack", kNy, CalendarComponent::month, newYork(2025, 11, 1),
                     newYork(2025, 11, 1), 30 * 24 + 1},
        IntervalCase{"WeekIsSundayFirstInTheUnitedStates", kNy, CalendarComponent::weekOfYear,
                     newYork(2025, 4, 19, 23, 59), newYork(2025, 4, 13), 7 * 24},
        IntervalCase{"WeekAcrossTheYear", kNy, CalendarComponent::weekOfYear,
                     newYork(2026, 1, 1, 8), newYork(2025, 12, 28), 7 * 24},
        IntervalCase{"DayOfSpringForward", kNy, CalendarComponent::day, newYork(2025, 3, 9, 12),
                     newYork(2025, 3, 9), 23},
        IntervalCase{"DayOfFallBack", kNy, CalendarComponent::day, newYork(2025, 11, 2, 12),
                     newYork(2025, 11, 2), 25},
        IntervalCase{"Hour", kNy, CalendarComponent::hour, newYork(2025, 3, 9, 3, 30),
                     newYork(2025, 3, 9, 3), 1},
        // 01:30 after clocks went back (the second 01:30) is in the second 01:00 hour.
        IntervalCase{"HourWithFractionalSeconds", kNy, CalendarComponent::hour,
                     newYork(2025, 3, 9, 3, 30) + 0.25, newYork(2025, 3, 9, 3), 1},
        IntervalCase{"RepeatedHour", kNy, CalendarComponent::hour,
                     newYork(2025, 11, 2, 1, 30) + kHour, newYork(2025, 11, 2, 1) + kHour, 1},
        // Where clocks jumped from midnight to 01:00, the day starts at 01:00.
        IntervalCase{"DayWithoutMidnight", kSaoPaulo, CalendarComponent::day,
                     localTime(kSaoPaulo, 2018, 11, 4, 12), localTime(kSaoPaulo, 2018, 11, 4, 1),
                     23},
        // Where clocks went back from midnight to 23:00, the day before has 25 hours.
        IntervalCase{"DayEndingInARepeatedHour", kSaoPaulo, CalendarComponent::day,
                     localTime(kSaoPaulo, 2019, 2, 16, 12), localTime(kSaoPaulo, 2019, 2, 16), 25}),
    [](const ::testing::TestParamInfo<IntervalCase> &param) {
        // GoogleTest builds the test name from this, so each row needs a distinct name of letters,
        // digits or underscores.
        return std::string(param.param.name);
    });

TEST(Calendar, FirstWeekdayFollowsTheLocaleExceptInTheHistoryCalendar) {
    EXPECT_EQ(Calendar(context("en_US")).firstWeekday(), Weekday::sunday);
    EXPECT_EQ(Calendar(context("de_DE")).firstWeekday(), Weekday::monday);
    EXPECT_EQ(Calendar(context("en_GB")).firstWeekday(), Weekday::monday);
    // The same German context gives Monday above, so Sunday here can't come from the locale.
    EXPECT_EQ(historyCalendar(context("de_DE")).firstWeekday(), Weekday::sunday);

    // Wednesday 16 April 2025: a German week starts on Monday, a history week on Sunday.
    const Instant wednesday = newYork(2025, 4, 16, 10);
    EXPECT_EQ(Calendar(context("de_DE")).interval(CalendarComponent::weekOfYear, wednesday)->start,
              newYork(2025, 4, 14));
    EXPECT_EQ(
        historyCalendar(context("de_DE")).interval(CalendarComponent::weekOfYear, wednesday)->start,
        newYork(2025, 4, 13));
    EXPECT_EQ(Calendar(context("en_US")).weekday(wednesday), Weekday::wednesday);
}

TEST(Calendar, CopiesAreIndependent) {
    Calendar original(context("en_US"));
    Calendar copy = original;
    // Changed after the copy is made: if both shared one underlying calendar, the original would
    // turn to Monday too.
    copy.setFirstWeekday(Weekday::monday);
    EXPECT_EQ(original.firstWeekday(), Weekday::sunday);
    EXPECT_EQ(copy.firstWeekday(), Weekday::monday);
}

TEST(Calendar, AddingDaysKeepsTheWallClockTime) {
    const Calendar calendar(context("en_US"));
    // The two noons are 23 hours apart; adding 24 * 3600 seconds would give 13:00 instead.
    EXPECT_EQ(calendar.addingDays(newYork(2025, 3, 8, 12), 1), newYork(2025, 3, 9, 12));
    EXPECT_EQ(calendar.addingDays(newYork(2025, 3, 2), 6), newYork(2025, 3, 8));
    EXPECT_EQ(calendar.addingDays(newYork(2025, 12, 28), 6), newYork(2026, 1, 3));
    // Negative counts go back, here over the 23-hour day: 47 hours lie between the two midnights.
    EXPECT_EQ(calendar.addingDays(newYork(2025, 3, 10), -2), newYork(2025, 3, 8));
}

TEST(Calendar, FieldsAndTheSameMonthTest) {
    const Calendar calendar(context("en_US"));
    EXPECT_TRUE(calendar.isSameMonth(newYork(2025, 3, 2), newYork(2025, 3, 8, 23, 59)));
    EXPECT_FALSE(calendar.isSameMonth(newYork(2025, 3, 31, 23, 59), newYork(2025, 4, 1)));
    EXPECT_FALSE(calendar.isSameMonth(newYork(2024, 3, 2), newYork(2025, 3, 2)));
    // 02:00 UTC on 1 April is still 31 March in New York.
    EXPECT_EQ(calendar.dayOfMonth(newYork(2025, 3, 31, 22)), 31);
    // In UTC this is already 04:59 on 1 January 2026, so the year has to be read in the calendar's
    // zone.
    EXPECT_EQ(calendar.year(newYork(2025, 12, 31, 23, 59)), 2025);
    EXPECT_EQ(calendar.date(2025, 1, 1), newYork(2025, 1, 1));
    // 2025 has no 29 February, so the extra day rolls over into March instead of giving an empty
    // result.
    EXPECT_EQ(calendar.date(2025, 2, 29), newYork(2025, 3, 1)); // lenient
}

TEST(Calendar, BoundariesWithinARangeIncludeBothEnds) {
    const Calendar calendar(context("en_US"));
    // Days across the spring-forward change: local midnights, 23 hours apart once.
    EXPECT_EQ(
        calendar.boundaries(CalendarComponent::day, newYork(2025, 3, 8), newYork(2025, 3, 10)),
        (std::vector<Instant>{newYork(2025, 3, 8), newYork(2025, 3, 9), newYork(2025, 3, 10)}));
    // 15 January is no month start, so the list opens with 1 February; the range ends one minute
    // after 1 April begins, which is enough to include it.
    EXPECT_EQ(
        calendar.boundaries(CalendarComponent::month, newYork(2025, 1, 15),
                            newYork(2025, 4, 1, 0, 1)),
        (std::vector<Instant>{newYork(2025, 2, 1), newYork(2025, 3, 1), newYork(2025, 4, 1)}));
    // The hour from 02:00 to 03:00 doesn't exist on this day, so 03:00 follows 01:00 directly,
    // 3600 seconds later.
    EXPECT_EQ(calendar.boundaries(CalendarComponent::hour, newYork(2025, 3, 9, 0, 30),
                                  newYork(2025, 3, 9, 4)),
              (std::vector<Instant>{newYork(2025, 3, 9, 1), newYork(2025, 3, 9, 3),
                                    newYork(2025, 3, 9, 4)}));
    // Weeks follow the locale's first weekday.
    EXPECT_EQ(
        Calendar(context("de_DE"))
            .boundaries(CalendarComponent::weekOfYear, newYork(2025, 4, 1), newYork(2025, 4, 15)),
        (std::vector<Instant>{newYork(2025, 4, 7), newYork(2025, 4, 14)}));
    EXPECT_TRUE(calendar.boundaries(CalendarComponent::day, 10, 5).empty());
}

TEST(Calendar, InstantsOutsideTheCalendarGiveNoPeriod) {
    const Calendar calendar(context("en_US"));
    // Two values that are no instants at all, and one that is finite but far beyond the dates a
    // calendar can count. Each must come back as an empty optional, not as a made-up date.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -1e300}) {
        EXPECT_EQ(calendar.interval(CalendarComponent::day, bad), std::nullopt);
        EXPECT_EQ(calendar.addingDays(bad, 1), std::nullopt);
        EXPECT_EQ(calendar.year(bad), std::nullopt);
    }
}

} // namespace
