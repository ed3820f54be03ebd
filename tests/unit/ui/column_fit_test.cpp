// How table columns share a width: ideal widths while they fit, then down towards their
// minimums, then towards their least widths, each in proportion to what it can give.
#include "ui/ColumnFit.h"

#include <array>
#include <gtest/gtest.h>
#include <numeric>
#include <ostream>

using namespace corvane;

namespace {

// The Events log's columns with times 120 points wide at most and never below 110.
constexpr std::array<ColumnWidth, 5> kEvents{{
    {80, 70, 40},
    {200, 120, 48},
    {160, 100, 48},
    {120, 110, 110},
    {120, 110, 110},
}};

struct FitCase {
    const char *name;
    int available;
    std::vector<int> widths;

    friend void PrintTo(const FitCase &c, std::ostream *os) { *os << c.name; }
};

class EventsColumnFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(EventsColumnFit, SharesTheWidth) {
    const FitCase &c = GetParam();
    const std::vector<int> widths = fitColumnWidths(kEvents, c.available);
    EXPECT_EQ(widths, c.widths);
    EXPECT_LE(std::accumulate(widths.begin(), widths.end(), 0), std::max(c.available, 356));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventsColumnFit,
    ::testing::Values(
        // Room to spare: ideal widths, nothing stretched over the rest.
        FitCase{"Wide", 900, {80, 200, 160, 120, 120}},
        FitCase{"ExactlyTheIdeals", 680, {80, 200, 160, 120, 120}},
        // 170 beyond the minimums (510) of 170 they could give: all down to the minimums.
        FitCase{"ExactlyTheMinimums", 510, {70, 120, 100, 110, 110}},
        // Halfway between: each keeps half of what it has beyond its minimum.
        FitCase{"Halfway", 595, {75, 160, 130, 115, 115}},
        // Narrower than the minimums: only the text columns give way, the times stay at 110.
        FitCase{"BelowTheMinimums", 463, {60, 98, 84, 110, 110}},
        FitCase{"ExactlyTheLeastWidths", 356, {40, 48, 48, 110, 110}},
        // Narrower still: the least widths, and the table scrolls.
        FitCase{"NarrowerThanTheLeastWidths", 300, {40, 48, 48, 110, 110}},
        FitCase{"NoWidth", 0, {40, 48, 48, 110, 110}}),
    [](const ::testing::TestParamInfo<FitCase> &param) { return std::string(param.param.name); });

TEST(ColumnFit, MinimumsAboveTheIdealAreReadAsTheIdeal) {
    const std::array<ColumnWidth, 2> columns{{{100, 150, 150}, {100, 50, 20}}};
    EXPECT_EQ(fitColumnWidths(columns, 500), (std::vector<int>{100, 100}));
    // 25 beyond the minimums (100 + 50), of the 50 only the second can give: it gets all 25.
    EXPECT_EQ(fitColumnWidths(columns, 175), (std::vector<int>{100, 75}));
}

TEST(ColumnFit, NoColumnsNoWidths) {
    EXPECT_TRUE(fitColumnWidths({}, 100).empty());
}

} // namespace
