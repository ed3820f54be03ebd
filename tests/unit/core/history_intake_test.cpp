// How the intake sizes its chunks: each one as large as fits in a step, judged by the last.
#include "core/HistoryIntake.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// One run of the intake: the chunks reported to it in order, and the size it must then choose. The
// label becomes part of the test's name, so it must be unique and made of letters and digits.
struct ChunkCase {
    const char *label;
    std::vector<std::pair<std::size_t, std::int64_t>> took; // records, milliseconds
    std::size_t next;
};

class HistoryIntakeChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(HistoryIntakeChunks, FitOneStep) {
    HistoryIntake intake;
    ASSERT_EQ(intake.chunkSize(), 5'000u);
    // The count has to match the current chunk size to have an effect; a smaller one, such as
    // 3,000 of 5,000, leaves the size alone.
    for (const auto &[records, ms] : GetParam().took)
        intake.chunkTook(records, ms, 10);
    EXPECT_EQ(intake.chunkSize(), GetParam().next);
}

// The size scales by 10 over the milliseconds taken: 5,000 at 20 ms gives 2,500. Growth stops at a
// quarter and drops fractions, so 6,250 becomes 7,812. The result stays within 2,000 and 50,000:
// 1,000 ms would give 50, and 46,557 would grow to 58,196.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryIntakeChunks,
    ::testing::Values(ChunkCase{"ASlowChunkHalvesTheNext", {{5'000, 20}}, 2'500},
                      ChunkCase{"AFastChunkGrowsTheNextByAQuarterAtMost", {{5'000, 1}}, 6'250},
                      ChunkCase{"GrowthGoesOnStepByStep", {{5'000, 1}, {6'250, 1}}, 7'812},
                      ChunkCase{"NeverBelowTheSmallest", {{5'000, 1000}}, 2'000},
                      ChunkCase{"NeverAboveTheLargest",
                                {{5'000, 0},
                                 {6'250, 0},
                                 {7'812, 0},
                                 {9'765, 0},
                                 {12'206, 0},
                                 {15'257, 0},
                                 {19'071, 0},
                                 {23'838, 0},
                                 {29'797, 0},
                                 {37'246, 0},
                                 {46'557, 0}},
                                50'000},
                      ChunkCase{"AChunkCutShortByItsBatchSaysNothing", {{3'000, 50}}, 5'000}),
    [](const auto &param) { return std::string(param.param.label); });

} // namespace
