/*
 * Checks how a stack of rows turns heights and a spacing into positions, and how it finds the row
 * for a given y. A stack is built either from one shared height or by measuring rows through a
 * callback, and the two ways must agree. The search cases use three unequal rows whose positions
 * can be worked out by hand.
 */
#include "ui/print/RowStack.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Heights 10, 20, 30 with 2 points between: rows at [0,10) [12,32) [34,64).
RowStack threeMeasuredRows() {
    return RowStack::measured(3, 2, [](qsizetype row) { return 10.0 * (row + 1); });
}

TEST(RowStack, MeasuredRowsFollowEachOtherWithTheSpacing) {
    const RowStack rows = threeMeasuredRows();
    ASSERT_EQ(rows.count(), 3);
    EXPECT_DOUBLE_EQ(rows.top(0), 0);
    EXPECT_DOUBLE_EQ(rows.bottom(0), 10);
    EXPECT_DOUBLE_EQ(rows.top(1), 12);
    EXPECT_DOUBLE_EQ(rows.bottom(1), 32);
    EXPECT_DOUBLE_EQ(rows.top(2), 34);
    EXPECT_DOUBLE_EQ(rows.bottom(2), 64);
    EXPECT_DOUBLE_EQ(rows.height(), 64); // no spacing after the last row
}

TEST(RowStack, UniformRowsAreWhereMeasuredOnesOfTheSameHeightWouldBe) {
    const RowStack uniform = RowStack::uniform(100, 12.5, 2);
    const RowStack measured = RowStack::measured(100, 2, [](qsizetype) { return 12.5; });
    // The search probe lies one point into the row: row 3 starts at 3 * 14.5 = 43.5, so 44.5 falls
    // before its end at 56. Both stacks get the same y, taken from the measured one.
    for (qsizetype row = 0; row < 100; ++row) {
        EXPECT_NEAR(uniform.top(row), measured.top(row), 1e-9) << row;
        EXPECT_NEAR(uniform.bottom(row), measured.bottom(row), 1e-9) << row;
        EXPECT_EQ(uniform.firstEndingAfter(measured.top(row) + 1),
                  measured.firstEndingAfter(measured.top(row) + 1));
    }
    EXPECT_NEAR(uniform.height(), measured.height(), 1e-9);
}

struct FirstEndingCase {
    qreal y;
    // Equals the row count, 3, when y is at or past the end of the stack.
    qsizetype row;
};

class RowStackSearch : public ::testing::TestWithParam<FirstEndingCase> {};

TEST_P(RowStackSearch, FindsTheFirstRowEndingBelowY) {
    EXPECT_EQ(threeMeasuredRows().firstEndingAfter(GetParam().y), GetParam().row);
}

// A row is found only if its bottom is strictly greater than y. With bottoms 10, 32 and 64, y =
// 31.5 gives row 1 but y = 32 gives row 2.
INSTANTIATE_TEST_SUITE_P(Cases, RowStackSearch,
                         ::testing::Values(FirstEndingCase{-5, 0}, FirstEndingCase{0, 0},
                                           FirstEndingCase{9.9, 0},
                                           FirstEndingCase{10, 1}, // the end of row 0
                                           FirstEndingCase{11, 1}, // in the spacing
                                           FirstEndingCase{31.5, 1}, FirstEndingCase{32, 2},
                                           FirstEndingCase{63.9, 2}, FirstEndingCase{64, 3},
                                           FirstEndingCase{1000, 3}));

TEST(RowStack, EmptyStacksHaveNoHeight) {
    EXPECT_EQ(RowStack().height(), 0);
    EXPECT_EQ(RowStack::uniform(0, 12, 2).height(), 0);
    EXPECT_EQ(RowStack::measured(0, 2, [](qsizetype) { return 12.0; }).height(), 0);
    // With no rows the answer is the row count again, here 0.
    EXPECT_EQ(RowStack::uniform(0, 12, 2).firstEndingAfter(0), 0);
}

TEST(RowStack, MeasuringAsksForEachRowOnce) {
    std::vector<qsizetype> asked;
    const RowStack rows = RowStack::measured(5, 2, [&](qsizetype row) {
        asked.push_back(row);
        return 10.0;
    });
    EXPECT_EQ(asked, (std::vector<qsizetype>{0, 1, 2, 3, 4}));
    // Five rows of 10 and four spacings of 2: 50 + 8 = 58.
    EXPECT_DOUBLE_EQ(rows.height(), 58);
}

} // namespace
