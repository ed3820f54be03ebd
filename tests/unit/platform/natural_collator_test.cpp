/*
 * Checks that NaturalCollator orders names by the value of their digits and ignores letter case,
 * that swapping the arguments flips the sign, and that sort keys agree with direct comparison.
 */
#include "platform/icu/NaturalCollator.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct OrderCase {
    const char *a;
    const char *b;
    int expected; // sign of compare(a, b)
};

class NaturalOrder : public ::testing::TestWithParam<OrderCase> {};

// Reduces a result to -1, 0 or 1, because only the direction of a comparison is tested: 5 gives 1
// - 0 = 1.
int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST_P(NaturalOrder, ComparesLikeAFileListing) {
    const NaturalCollator collator{icu::Locale("en_US")};
    const auto &c = GetParam();
    const auto a = QString::fromUtf8(c.a);
    const auto b = QString::fromUtf8(c.b);
    EXPECT_EQ(sign(collator.compare(a, b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(collator.compare(b, a)), -c.expected) << c.b << " vs " << c.a;
    // The sort key orders exactly as the comparison does.
    EXPECT_EQ(sign(collator.sortKey(a).compare(collator.sortKey(b))), c.expected);
}

// As plain text "file10" would sort before "file9", since '1' comes before '9'. Case makes no
// difference, an accent does.
INSTANTIATE_TEST_SUITE_P(Cases, NaturalOrder,
                         ::testing::Values(OrderCase{"2 (x on y)", "10 (x on y)", -1},
                                           OrderCase{"pc2", "PC10", -1},
                                           OrderCase{"alice", "Alice", 0}, OrderCase{"a", "b", -1},
                                           OrderCase{"file9", "file10", -1},
                                           OrderCase{"\u00E9", "e", 1}, OrderCase{"", "a", -1}));

} // namespace
