#include "platform/DateFormat.h"
#include "zoned_time.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::zoned;

namespace {

struct FormatCase {
    const char *name;
    const char *locale;
    DateFormat (*make)(const CalendarContext &);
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
        // Two digits each, the locale's hour cycle without its AM/PM marker.
        FormatCase{"EventTimestamp", "en_US", &DateFormat::eventTimestamp, "03/02, 02:05"},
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

TEST(DateFormat, FormatsInTheContextsTimeZone) {
    const DateFormat tokyo = DateFormat::eventTimestamp(context("en_GB", "Asia/Tokyo"));
    EXPECT_EQ(tokyo.format(kAfternoon), QStringLiteral("03/03, 04:05"));
    const DateFormat copy = tokyo; // a copy keeps the zone and the pattern
    EXPECT_EQ(copy.format(kAfternoon), tokyo.format(kAfternoon));
    EXPECT_EQ(copy.pattern(), tokyo.pattern());
}

TEST(DateFormat, SkeletonsAreTakenAsWritten) {
    const DateFormat format = DateFormat::fromSkeleton(QStringLiteral("yMMMMd"), context("en_US"));
    EXPECT_EQ(format.pattern(), QStringLiteral("MMMM d, y"));
    EXPECT_EQ(format.format(kAfternoon), QStringLiteral("March 2, 2025"));
    EXPECT_TRUE(format.format(std::numeric_limits<double>::quiet_NaN()).isEmpty());
}

} // namespace
