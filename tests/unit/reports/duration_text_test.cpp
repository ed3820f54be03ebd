#include "reports/DurationText.h"

#include <gtest/gtest.h>
#include <limits>

using namespace corvane;

namespace {

struct DurationCase {
    double totalSeconds;
    const char *text;

    friend void PrintTo(const DurationCase &c, std::ostream *os) { *os << c.totalSeconds << " s"; }
};

class DurationTextTable : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTextTable, ReadsAsDaysHoursOrMinutes) {
    const DurationCase &c = GetParam();
    EXPECT_EQ(durationText(c.totalSeconds), QString::fromLatin1(c.text))
        << "totalSeconds = " << c.totalSeconds;
}

INSTANTIATE_TEST_SUITE_P(
    Durations, DurationTextTable,
    ::testing::Values(
        // Under a minute, and anything negative, still reads as one minute.
        DurationCase{0, "1m"}, DurationCase{30, "1m"}, DurationCase{59, "1m"},
        DurationCase{119, "1m"}, DurationCase{-1, "1m"}, DurationCase{-86400 * 3, "1m"},
        DurationCase{120, "2m"}, DurationCase{3599, "59m"},
        // Hours and minutes under a day.
        DurationCase{3600, "1h 0m"}, DurationCase{5400, "1h 30m"}, DurationCase{86399, "23h 59m"},
        // From a day on, minutes are dropped.
        DurationCase{86400, "1d 0h"}, DurationCase{90061, "1d 1h"}, DurationCase{180000, "2d 2h"},
        // No grouping separators in large numbers.
        DurationCase{86400.0 * 1234, "1234d 0h"},
        // A value no clock can produce still gives a text rather than undefined behaviour.
        DurationCase{std::numeric_limits<double>::quiet_NaN(), "1m"}));

} // namespace
