/*
 * Checks how a chosen range, a pinned current time and a list of sessions become intervals, lists
 * of periods on offer, and labels. Each test builds its own HistoryPeriods through periodsAt, sets
 * the range and where needed a year, month or week, then reads back the interval or the label.
 * Where sessions matter, ensureSpecificSelection runs after the range is set, because the range
 * decides which choice it checks against them. A week is identified by its Sunday midnight in New
 * York, in every locale tested. Expected instants come from localTime, which does its own calendar
 * arithmetic, so the class under test is not measured against itself.
 */
#include "reports/HistoryPeriods.h"
#include "reports_fixtures.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::fixtures;

namespace {

// Wednesday 16 April 2025, 10:30 in New York.
const Instant kNow = localTime(2025, 4, 16, 10, 30);

// The clock always returns the given instant, so "this year", "this month" and "this week" give
// the same answer whenever the suite runs. Only the locale varies; the zone stays New York,
// matching the default zone of localTime.
HistoryPeriods periodsAt(Instant now, const char *localeId = "en_US") {
    return HistoryPeriods(context(localeId), fixedClock(now));
}

struct WeekLabelCase {
    int year, month, day; // the Sunday the week starts on
    const char *label;

    // GoogleTest finds this friend by argument-dependent lookup and uses it to describe the
    // parameter. Without it a failing row would be shown as the raw bytes of the struct.
    friend void PrintTo(const WeekLabelCase &c, std::ostream *os) { *os << c.label; }
};

// Adds nothing to the base class; it gives the table of rows below a suite name and fixes the
// parameter type.
class WeekLabels : public ::testing::TestWithParam<WeekLabelCase> {};

TEST_P(WeekLabels, NameTheWeekByItsFirstAndLastDay) {
    const WeekLabelCase &c = GetParam();
    const HistoryPeriods periods = periodsAt(kNow);
    // The expected labels hold an en dash, which lies outside Latin-1, so they have to be decoded
    // as UTF-8.
    EXPECT_EQ(periods.weekLabel(localTime(c.year, c.month, c.day)), QString::fromUtf8(c.label));
}

INSTANTIATE_TEST_SUITE_P(
    EnglishUnitedStates, WeekLabels,
    ::testing::Values(WeekLabelCase{2025, 3, 2, "Mar 2\u20138, 2025"},
                      WeekLabelCase{2025, 3, 30, "Mar 30 \u2013 Apr 5, 2025"},
                      // Across the turn of the year: the year of the last day.
                      WeekLabelCase{2025, 12, 28, "Dec 28 \u2013 Jan 3, 2026"},
                      // Weeks with a daylight-saving change still end on the Saturday.
                      WeekLabelCase{2025, 3, 9, "Mar 9\u201315, 2025"},
                      WeekLabelCase{2025, 11, 2, "Nov 2\u20138, 2025"}));

// Other locales write a range of days their own way (ICU's interval format) rather than as
// "Mar 2–8, 2025" put together from their parts; the English (United States) label keeps its
// composed shape. Weeks within a month, across a month and across a year.
struct LocaleWeekLabelCase {
    const char *locale;
    int year, month, day; // the Sunday the week starts on
    const char *label;

    // Prints locale and date, for example "de_DE 2026-12-6", rather than the label: several
    // locales share a date, so both parts are needed to tell the rows apart.
    friend void PrintTo(const LocaleWeekLabelCase &c, std::ostream *os) {
        *os << c.locale << ' ' << c.year << '-' << c.month << '-' << c.day;
    }
};

class LocalizedWeekLabels : public ::testing::TestWithParam<LocaleWeekLabelCase> {};

// The locale is the only thing that differs from the plain week label test: the same Sunday
// instants go in, so any difference in the text comes from the locale's formatting.
TEST_P(LocalizedWeekLabels, FollowTheLocalesWayOfWritingARangeOfDays) {
    const LocaleWeekLabelCase &c = GetParam();
    const HistoryPeriods periods = periodsAt(kNow, c.locale);
    EXPECT_EQ(periods.weekLabel(localTime(c.year, c.month, c.day)), QString::fromUtf8(c.label));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocalizedWeekLabels,
    ::testing::Values(
        LocaleWeekLabelCase{"en_US", 2026, 12, 6, "Dec 6\u201312, 2026"},
        LocaleWeekLabelCase{"en_US", 2025, 3, 30, "Mar 30 \u2013 Apr 5, 2025"},
        LocaleWeekLabelCase{"en_US", 2025, 12, 28, "Dec 28 \u2013 Jan 3, 2026"},
        LocaleWeekLabelCase{"de_DE", 2026, 12, 6, "6.\u201312. Dez. 2026"},
        LocaleWeekLabelCase{"de_DE", 2025, 3, 30, "30. M\u00e4rz\u2009\u2013\u20095. Apr. 2025"},
        LocaleWeekLabelCase{"de_DE", 2025, 12, 28, "28. Dez. 2025\u2009\u2013\u20093. Jan. 2026"},
        LocaleWeekLabelCase{"fr_FR", 2026, 12, 6, "6\u201312 d\u00e9c. 2026"},
        LocaleWeekLabelCase{"fr_FR", 2025, 3, 30, "30 mars\u2009\u2013\u20095 avr. 2025"},
        LocaleWeekLabelCase{"fr_FR", 2025, 12, 28,
                            "28 d\u00e9c. 2025\u2009\u2013\u20093 janv. 2026"},
        LocaleWeekLabelCase{"ja_JP", 2026, 12, 6, "2026\u5e7412\u67086\u65e5\uff5e12\u65e5"},
        LocaleWeekLabelCase{"ja_JP", 2025, 3, 30, "2025\u5e743\u670830\u65e5\uff5e4\u67085\u65e5"},
        LocaleWeekLabelCase{"ja_JP", 2025, 12, 28,
                            "2025\u5e7412\u670828\u65e5\uff5e2026\u5e741\u67083\u65e5"},
        // British English writes the day first, so it is not the composed shape either.
        LocaleWeekLabelCase{"en_GB", 2026, 12, 6, "6\u201312 Dec 2026"},
        LocaleWeekLabelCase{"en_GB", 2025, 12, 28, "28 Dec 2025\u2009\u2013\u20093 Jan 2026"}));

// Only the dates follow the locale; the words "Week of" stay English even under de_DE.
TEST(HistoryPeriods, RangeLabelOfAWeekUsesTheLocalesWeekLabel) {
    HistoryPeriods periods = periodsAt(kNow, "de_DE");
    periods.setPrimaryRange(PrimaryRange::specificWeek);
    periods.setSpecificWeek(localTime(2026, 12, 6));
    EXPECT_EQ(periods.rangeLabel(), QString::fromUtf8("Week of 6.\u201312. Dez. 2026"));
}

TEST(HistoryPeriods, MonthTextIsTheWideMonthAndYear) {
    const HistoryPeriods periods = periodsAt(kNow);
    EXPECT_EQ(periods.monthYearText(localTime(2025, 3, 1)), QStringLiteral("March 2025"));
}

// One row of the interval table: the selection to apply and the interval it must give. An empty
// expected value means no restriction in time, which is different from an interval of no length.
struct IntervalCase {
    const char *name;
    PrimaryRange range;
    std::optional<int> year;
    std::optional<Instant> month;
    std::optional<Instant> week;
    std::optional<DateInterval> expected;
};

// The end is the first instant after the period, so neighbouring periods meet without overlap:
// this month ends at midnight on 1 May, not in the last second of 30 April. With kNow on Wednesday
// 16 April, this week runs from Sunday the 13th to Sunday the 20th.
TEST(HistoryPeriods, SelectedIntervalIsTheHalfOpenPeriodOfTheSelection) {
    const IntervalCase cases[] = {
        {"all time", PrimaryRange::allTime, {}, {}, {}, std::nullopt},
        {"this year",
         PrimaryRange::thisYear,
         {},
         {},
         {},
         DateInterval{localTime(2025, 1, 1), localTime(2026, 1, 1)}},
        {"this month",
         PrimaryRange::thisMonth,
         {},
         {},
         {},
         DateInterval{localTime(2025, 4, 1), localTime(2025, 5, 1)}},
        {"this week, Sunday to Sunday",
         PrimaryRange::thisWeek,
         {},
         {},
         {},
         DateInterval{localTime(2025, 4, 13), localTime(2025, 4, 20)}},
        {"a specific year",
         PrimaryRange::specificYear,
         2024,
         {},
         {},
         DateInterval{localTime(2024, 1, 1), localTime(2025, 1, 1)}},
        {"a specific month",
         PrimaryRange::specificMonth,
         {},
         localTime(2025, 3, 1),
         {},
         DateInterval{localTime(2025, 3, 1), localTime(2025, 4, 1)}},
        {"a specific week",
         PrimaryRange::specificWeek,
         {},
         {},
         localTime(2025, 3, 30),
         DateInterval{localTime(2025, 3, 30), localTime(2025, 4, 6)}},
        // Nothing chosen yet: no restriction, as for All Time.
        {"year, none chosen", PrimaryRange::specificYear, {}, {}, {}, std::nullopt},
        {"month, none chosen", PrimaryRange::specificMonth, {}, {}, {}, std::nullopt},
        {"week, none chosen", PrimaryRange::specificWeek, {}, {}, {}, std::nullopt},
    };
    for (const IntervalCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each row, so that no choice made by an earlier row can carry over.
        // All three choices are set even when empty, and only the one matching the range may
        // affect the result.
        HistoryPeriods periods = periodsAt(kNow);
        periods.setPrimaryRange(c.range);
        periods.setSpecificYear(c.year);
        periods.setSpecificMonth(c.month);
        periods.setSpecificWeek(c.week);
        EXPECT_EQ(periods.selectedInterval(), c.expected);
    }
}

// Guards against finding the end of a week by adding 7 × 24 hours. In the March week that would be
// one hour past Sunday midnight, and in the November week one hour short of it.
TEST(HistoryPeriods, AWeekWithADaylightSavingChangeRunsFromSundayMidnightToSundayMidnight) {
    struct Case {
        Instant now;
        Instant sunday;
        Instant nextSunday;
        // True length of the week: 168 hours, less one when clocks go forward and plus one when
        // they go back.
        double hours;
    };
    const Case cases[] = {
        // Clocks go forward on 9 March 2025, back on 2 November 2025.
        {localTime(2025, 3, 12, 9), localTime(2025, 3, 9), localTime(2025, 3, 16), 167},
        {localTime(2025, 11, 5, 9), localTime(2025, 11, 2), localTime(2025, 11, 9), 169},
    };
    for (const Case &c : cases) {
        HistoryPeriods periods = periodsAt(c.now);
        periods.setPrimaryRange(PrimaryRange::thisWeek);
        const auto week = periods.selectedInterval();
        // Stops the test here if there is no interval, since the lines below dereference the
        // optional.
        ASSERT_TRUE(week);
        EXPECT_EQ(week->start, c.sunday);
        EXPECT_EQ(week->end, c.nextSunday);
        // Instants are in seconds, so the March week must last 167 × 3600 = 601200 s.
        EXPECT_DOUBLE_EQ(week->duration(), c.hours * 3600);
    }
}

// The boundary belongs to the week it opens. If the start were exclusive, the clock standing
// exactly on it would give the week of 6 April instead.
TEST(HistoryPeriods, ThisWeekOnSundayMidnightStartsAtThatInstant) {
    const Instant sundayMidnight = localTime(2025, 4, 13);
    HistoryPeriods periods = periodsAt(sundayMidnight);
    periods.setPrimaryRange(PrimaryRange::thisWeek);
    const auto week = periods.selectedInterval();
    ASSERT_TRUE(week);
    EXPECT_EQ(week->start, sundayMidnight);
    EXPECT_TRUE(week->contains(sundayMidnight));
    EXPECT_FALSE(week->contains(sundayMidnight - 1)); // one second earlier: the week before
}

TEST(HistoryPeriods, WeeksStartOnSundayInMondayFirstLocales) {
    for (const char *localeId : {"de_DE", "en_GB"}) {
        SCOPED_TRACE(localeId);
        // Precondition of the test: unless the locale's own calendar starts on Monday, the checks
        // below would pass without proving anything. A week following the locale would run from 14
        // to 21 April here.
        ASSERT_EQ(Calendar(context(localeId)).firstWeekday(), Weekday::monday);
        HistoryPeriods periods = periodsAt(kNow, localeId);
        periods.setPrimaryRange(PrimaryRange::thisWeek);
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the comma between the braces.
        EXPECT_EQ(periods.selectedInterval(),
                  (DateInterval{localTime(2025, 4, 13), localTime(2025, 4, 20)}));
        // A Monday session belongs to the week of the Sunday before it.
        const auto events = sessionsStartingAt({localTime(2025, 4, 14, 9)});
        EXPECT_EQ(periods.availableWeeks(events), std::vector<Instant>{localTime(2025, 4, 13)});
    }
}

// A period is offered by the local start of a session, not by its end or by today's date. The
// session of 31 December at 23:30 runs an hour into 2025 but counts for December 2024, and April
// is absent although kNow lies in it.
TEST(HistoryPeriods, OffersOnlyPeriodsInWhichASessionStarted) {
    const HistoryPeriods periods = periodsAt(kNow);
    // Sessions in March and May 2025 and December 2024; none in April, none this week.
    const auto events = sessionsStartingAt(
        {localTime(2024, 12, 31, 23, 30), localTime(2025, 3, 3, 8), localTime(2025, 3, 4, 8),
         localTime(2025, 3, 15, 8), localTime(2025, 5, 20, 8),
         // Saturday 23:59: the week of that Saturday, even though the session ran on.
         localTime(2025, 5, 24, 23, 59)});

    // Periods come latest first and without duplicates.
    EXPECT_EQ(periods.availableYears(events), (std::vector<int>{2025, 2024}));
    EXPECT_EQ(periods.availableMonths(events),
              (std::vector<Instant>{localTime(2025, 5, 1), localTime(2025, 3, 1),
                                    localTime(2024, 12, 1)}));
    // The sessions of 3 and 4 March share the week of 2 March, and 20 and 24 May share that of 18
    // May. The week of 29 December 2024 reaches into 2025 but is still named by its Sunday.
    EXPECT_EQ(periods.availableWeeks(events),
              (std::vector<Instant>{localTime(2025, 5, 18), localTime(2025, 3, 9),
                                    localTime(2025, 3, 2), localTime(2024, 12, 29)}));

    EXPECT_TRUE(periods.availableYears({}).empty());
    EXPECT_TRUE(periods.availableMonths({}).empty());
    EXPECT_TRUE(periods.availableWeeks({}).empty());
}

// A specific range with nothing chosen falls back to its bare kind, such as "Week", so the label
// is never half filled in.
TEST(HistoryPeriods, RangeLabelNamesTheSelection) {
    struct Case {
        PrimaryRange range;
        std::optional<int> year;
        std::optional<Instant> month;
        std::optional<Instant> week;
        const char *label;
    };
    const Case cases[] = {
        {PrimaryRange::allTime, {}, {}, {}, "All Time"},
        {PrimaryRange::thisYear, {}, {}, {}, "This Year"},
        {PrimaryRange::thisMonth, {}, {}, {}, "This Month"},
        {PrimaryRange::thisWeek, {}, {}, {}, "This Week"},
        {PrimaryRange::specificYear, 2025, {}, {}, "Year 2025"},
        {PrimaryRange::specificYear, 12025, {}, {}, "Year 12025"}, // no grouping separator
        {PrimaryRange::specificYear, {}, {}, {}, "Year"},
        {PrimaryRange::specificMonth, {}, localTime(2025, 3, 1), {}, "March 2025"},
        {PrimaryRange::specificMonth, {}, {}, {}, "Month"},
        {PrimaryRange::specificWeek, {}, {}, localTime(2025, 3, 2), "Week of Mar 2\u20138, 2025"},
        {PrimaryRange::specificWeek, {}, {}, {}, "Week"},
    };
    for (const Case &c : cases) {
        HistoryPeriods periods = periodsAt(kNow);
        periods.setPrimaryRange(c.range);
        periods.setSpecificYear(c.year);
        periods.setSpecificMonth(c.month);
        periods.setSpecificWeek(c.week);
        EXPECT_EQ(periods.rangeLabel(), QString::fromUtf8(c.label));
    }
}

TEST(HistoryPeriods, MenuLabelsFollowTheRangeOrder) {
    QStringList labels;
    // Joining the labels into one string checks their wording, number and order in a single
    // comparison; adding or moving a range means updating the expected text.
    for (const PrimaryRange range : allPrimaryRanges)
        labels << menuLabel(range);
    EXPECT_EQ(labels.join(QLatin1Char(',')),
              QStringLiteral("All Time,This Year,This Month,This Week,Year,Month,Week"));
}

// An empty choice and one that is no longer offered are treated alike: both move to the latest
// period with sessions. With no sessions the choice is cleared.
TEST(HistoryPeriods, EnsureSpecificSelectionKeepsAnOfferedChoiceAndOtherwiseTakesTheLatest) {
    const auto twoYears = sessionsStartingAt({localTime(2024, 6, 1, 9), localTime(2025, 2, 1, 9)});
    const auto none = std::vector<EventPtr>{};

    struct Case {
        const char *name;
        PrimaryRange range;
        std::optional<int> yearBefore;
        // Points at one of the vectors above, which have to outlive the table.
        const std::vector<EventPtr> *events;
        std::optional<int> yearAfter;
    };
    const Case yearCases[] = {
        {"first choice takes the latest year", PrimaryRange::specificYear, {}, &twoYears, 2025},
        {"an offered year is kept", PrimaryRange::specificYear, 2024, &twoYears, 2024},
        {"a year not offered moves to the latest", PrimaryRange::specificYear, 2023, &twoYears,
         2025},
        {"no events leave nothing chosen", PrimaryRange::specificYear, 2024, &none, std::nullopt},
        {"other kinds change nothing", PrimaryRange::thisMonth, 2023, &twoYears, 2023},
    };
    for (const Case &c : yearCases) {
        SCOPED_TRACE(c.name);
        HistoryPeriods periods = periodsAt(kNow);
        periods.setPrimaryRange(c.range);
        periods.setSpecificYear(c.yearBefore);
        // Must come after both setters, as it acts on the current range. The thisMonth row shows
        // this: 2023 is not offered, yet it stays because the range is not a specific year.
        periods.ensureSpecificSelection(*c.events);
        EXPECT_EQ(periods.specificYear(), c.yearAfter);
    }
}

// Passes three session lists in turn to the same object, so each step starts from the choice the
// previous one left.
TEST(HistoryPeriods, SwitchingSerialKeepsAWeekThatSerialAlsoOffers) {
    const Instant sharedWeek = localTime(2025, 3, 2);
    const auto first = sessionsStartingAt({localTime(2025, 3, 4, 9), localTime(2025, 4, 8, 9)});
    const auto second = sessionsStartingAt({localTime(2025, 3, 5, 9), localTime(2025, 3, 20, 9)});
    const auto third = sessionsStartingAt({localTime(2025, 1, 10, 9), localTime(2025, 1, 20, 9)});

    HistoryPeriods periods = periodsAt(kNow);
    periods.setPrimaryRange(PrimaryRange::specificWeek);
    periods.setSpecificWeek(sharedWeek);
    periods.ensureSpecificSelection(first);
    EXPECT_EQ(periods.specificWeek(), sharedWeek);
    // The latest week in this list is that of 16 March, so keeping 2 March shows that an offered
    // choice wins over the latest one.
    periods.ensureSpecificSelection(second); // the other serial also has that week
    EXPECT_EQ(periods.specificWeek(), sharedWeek);
    periods.ensureSpecificSelection(third); // it does not: its latest week
    // 20 January 2025 is a Monday, so its week starts on Sunday the 19th.
    EXPECT_EQ(periods.specificWeek(), localTime(2025, 1, 19));
    EXPECT_EQ(periods.rangeLabel(), QString::fromUtf8("Week of Jan 19\u201325, 2025"));
}

TEST(HistoryPeriods, MonthWithoutAnySerialDataStaysUnchosenAndUnrestricted) {
    HistoryPeriods periods = periodsAt(kNow);
    periods.setSpecificMonth(localTime(2025, 3, 1)); // left from an earlier serial
    periods.setPrimaryRange(PrimaryRange::specificMonth);
    // An empty list offers no month, so the leftover March must be dropped. If it stayed, the
    // interval would still restrict to March and the label would still name it.
    periods.ensureSpecificSelection({});
    EXPECT_EQ(periods.specificMonth(), std::nullopt);
    EXPECT_EQ(periods.selectedInterval(), std::nullopt);
    EXPECT_EQ(periods.rangeLabel(), QStringLiteral("Month"));
}

} // namespace
