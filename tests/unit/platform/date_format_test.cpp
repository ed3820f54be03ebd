/*
 * Checks the text DateFormat produces for fixed New York times in several locales. Each table row
 * names a locale and its expected strings; the tests build a context from the locale, make a
 * format from it and compare the result, adding the chosen pattern to some failure messages. The
 * expected strings follow ICU's locale data, so moving to another ICU release can change them
 * without any change to DateFormat.
 */
#include "platform/icu/DateFormat.h"
#include "zoned_time.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::zoned;

namespace {

struct FormatCase {
    const char *name;
    const char *locale;
    // A plain function pointer, so one test body can run any of DateFormat's static factories that
    // take just a context.
    DateFormat (*make)(const CalendarContext &);
    // UTF-8, read back with fromUtf8; the narrow no-break space in some rows looks like a normal
    // space in failure output.
    const char *text;

    friend void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }
};

class LocalizedFormats : public ::testing::TestWithParam<FormatCase> {};

// Sunday 2 March 2025, 14:05 in New York.
const Instant kAfternoon = newYork(2025, 3, 2, 14, 5);

TEST_P(LocalizedFormats, PutTheFieldsInTheLocalesOrder) {
    const FormatCase &c = GetParam();
    const DateFormat format = c.make(context(c.locale));
    ASSERT_TRUE(format.isValid());
    EXPECT_EQ(format.format(kAfternoon), QString::fromUtf8(c.text))
        << format.pattern().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalizedFormats,
    ::testing::Values(
        FormatCase{"MonthYear", "en_US", &DateFormat::monthYear, "March 2025"},
        FormatCase{"MonthYearGerman", "de_DE", &DateFormat::monthYear, "M\u00e4rz 2025"},
        FormatCase{"MonthDay", "en_US", &DateFormat::abbreviatedMonthDay, "Mar 2"},
        // Two digits each, the locale's hour cycle with its AM/PM marker where it has one.
        FormatCase{"EventTimestamp", "en_US", &DateFormat::eventTimestamp, "03/02, 02:05\u202fPM"},
        FormatCase{"EventTimestampBritish", "en_GB", &DateFormat::eventTimestamp, "02/03, 14:05"},
        FormatCase{"EventTimestampJapanese", "ja_JP", &DateFormat::eventTimestamp, "03/02 14:05"},
        // ICU 72 puts a narrow no-break space before the day period.
        FormatCase{"AbbreviatedDateTime", "en_US", &DateFormat::abbreviatedDateTime,
                   "Mar 2, 2025, 2:05\u202fPM"},
        FormatCase{"AbbreviatedDateTimeGerman", "de_DE", &DateFormat::abbreviatedDateTime,
                   "2. M\u00e4rz 2025, 14:05"},
        FormatCase{"TimeOfDay", "en_US", &DateFormat::timeOfDay, "2:05\u202fPM"},
        FormatCase{"TimeOfDayBritish", "en_GB", &DateFormat::timeOfDay, "14:05"}),
    [](const ::testing::TestParamInfo<FormatCase> &param) {
        return std::string(param.param.name);
    });

// The hour of event times and of hourly axis labels: where the locale's clock has 12 hours
// the AM/PM marker stays, so 2 AM and 2 PM never read alike; 24-hour locales show no marker.
struct HourCase {
    const char *locale;
    const char *morning;   // 02:05
    const char *afternoon; // 14:05
    // The axis label has no minutes, so 02:05 shrinks to the hour, as in "02 Uhr".
    const char *axisMorning;
    const char *axisAfternoon;

    friend void PrintTo(const HourCase &c, std::ostream *os) { *os << c.locale; }
};

class HoursOfTheLocalesClock : public ::testing::TestWithParam<HourCase> {};

TEST_P(HoursOfTheLocalesClock, KeepTheDayPeriodWhereTheClockHasTwelveHours) {
    const HourCase &c = GetParam();
    // Exactly twelve hours before kAfternoon, so on a 12-hour clock both read 02:05 and only the
    // marker tells them apart.
    const Instant morning = newYork(2025, 3, 2, 2, 5);
    const DateFormat event = DateFormat::eventTimestamp(context(c.locale));
    const DateFormat axis = DateFormat::axisLabel(AxisLabelFields::monthDayHour, context(c.locale));
    EXPECT_EQ(event.format(morning), QString::fromUtf8(c.morning)) << event.pattern().toStdString();
    EXPECT_EQ(event.format(kAfternoon), QString::fromUtf8(c.afternoon));
    EXPECT_EQ(axis.format(morning), QString::fromUtf8(c.axisMorning))
        << axis.pattern().toStdString();
    EXPECT_EQ(axis.format(kAfternoon), QString::fromUtf8(c.axisAfternoon));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, HoursOfTheLocalesClock,
    ::testing::Values(
        HourCase{"en_US", "03/02, 02:05\u202fAM", "03/02, 02:05\u202fPM", "03/02, 02\u202fAM",
                 "03/02, 02\u202fPM"},
        HourCase{"ko_KR", "03. 02. \uc624\uc804 02:05", "03. 02. \uc624\ud6c4 02:05",
                 "03. 02. \uc624\uc804 02\uc2dc", "03. 02. \uc624\ud6c4 02\uc2dc"},
        HourCase{"en_GB", "02/03, 02:05", "02/03, 14:05", "02/03, 02", "02/03, 14"},
        HourCase{"de_DE", "02.03., 02:05", "02.03., 14:05", "02.03., 02 Uhr", "02.03., 14 Uhr"},
        HourCase{"ja_JP", "03/02 02:05", "03/02 14:05", "03/02 02\u6642", "03/02 14\u6642"}),
    [](const ::testing::TestParamInfo<HourCase> &param) {
        // The locale doubles as the test name, and GoogleTest wants names unique, so a locale can
        // have one row only.
        return std::string(param.param.locale);
    });

TEST(DateFormat, FormatsInTheContextsTimeZone) {
    // 14:05 in New York on 2 March is 19:05 UTC, and Tokyo is nine hours ahead of that: 04:05 on 3
    // March.
    const DateFormat tokyo = DateFormat::eventTimestamp(context("en_GB", "Asia/Tokyo"));
    EXPECT_EQ(tokyo.format(kAfternoon), QStringLiteral("03/03, 04:05"));
    const DateFormat copy = tokyo; // a copy keeps the zone and the pattern
    EXPECT_EQ(copy.format(kAfternoon), tokyo.format(kAfternoon));
    EXPECT_EQ(copy.pattern(), tokyo.pattern());
}

TEST(DateFormat, SkeletonsAreTakenAsWritten) {
    // The skeleton only lists the fields wanted; their order and the comma come from the locale.
    // The four Ms ask for the full month name.
    const DateFormat format = DateFormat::fromSkeleton(QStringLiteral("yMMMMd"), context("en_US"));
    EXPECT_EQ(format.pattern(), QStringLiteral("MMMM d, y"));
    EXPECT_EQ(format.format(kAfternoon), QStringLiteral("March 2, 2025"));
    // A time that isn't a number gives an empty string, not a placeholder date.
    EXPECT_TRUE(format.format(std::numeric_limits<double>::quiet_NaN()).isEmpty());
}

} // namespace
